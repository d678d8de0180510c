# The sources of the GUI-free conversion core, in folders by concern
# (settings, pipeline, pixels, formats, metadata, batch, ipc, support), for
# every build that compiles it: the main build (CMakeLists.txt) and the
# fuzzing build (fuzz/). Include this file, then use MIVORA_CORE_SOURCES
# (absolute paths).
set(MIVORA_CORE_DIR ${CMAKE_CURRENT_LIST_DIR}/../src/core)
set(MIVORA_CORE_SOURCES
  batch/AtomicWrite.cpp
  batch/Batch.cpp
  batch/FileCommit.cpp
  batch/NameTemplate.cpp
  batch/OutputNaming.cpp
  batch/ParallelBatch.cpp
  batch/ProtectedPaths.cpp
  batch/SettingChecks.cpp
  batch/SourceList.cpp
  formats/Animation.cpp
  formats/CodecSupport.cpp
  formats/DecodeDamage.cpp
  formats/CommonHeaders.cpp
  formats/DecoderSupport.cpp
  formats/DibCodec.cpp
  formats/DibHeaders.cpp
  formats/FormatTable.cpp
  formats/GifAnimation.cpp
  formats/GifFallback.cpp
  formats/GifHeader.cpp
  formats/HeaderCheck.cpp
  formats/HeifFormat.cpp
  formats/ImageHeader.cpp
  formats/JpegWarnings.cpp
  formats/JpegWriter.cpp
  formats/JxlFormat.cpp
  formats/LegacyHeaders.cpp
  formats/PaletteWriters.cpp
  formats/PngWriter.cpp
  formats/PcxCodec.cpp
  formats/PixelLimits.cpp
  formats/PngMend.cpp
  formats/PnmCodec.cpp
  formats/TgaCodec.cpp
  formats/TiffCodec.cpp
  formats/ToolkitFormats.cpp
  formats/WebpAnimation.cpp
  formats/WebpFormat.cpp
  ipc/PreviewWorker.cpp
  ipc/WorkerProcess.cpp
  ipc/WorkerProtocol.cpp
  metadata/BmpMetadata.cpp
  metadata/ColourProfiles.cpp
  metadata/JpegMetadata.cpp
  metadata/MetadataBlocks.cpp
  metadata/PhotoMetadata.cpp
  metadata/PngMetadata.cpp
  metadata/TiffMetadata.cpp
  metadata/TiffWalker.cpp
  pipeline/AnimationRender.cpp
  pipeline/ConversionPlan.cpp
  pipeline/ConversionSteps.cpp
  pipeline/Converter.cpp
  pipeline/SizeLimit.cpp
  pipeline/StepList.cpp
  pipeline/TargetSize.cpp
  pixels/ColorOptions.cpp
  pixels/Flatten.cpp
  pixels/Geometry.cpp
  pixels/ImageFilters.cpp
  pixels/ScaleLanczos.cpp
  pixels/Quantise.cpp
  pixels/ScaleNearest.cpp
  pixels/ScaleSmooth.cpp
  settings/FilePlan.cpp
  settings/Presets.cpp
  settings/SavedSettings.cpp
  settings/SettingsSchema.cpp
  settings/Units.cpp
  support/AssertHandler.cpp
  support/FileNames.cpp
  support/Locale.cpp
  support/LogCapture.cpp
  support/OutputCapture.cpp
  support/Repeats.cpp
  support/Translations.cpp
)
list(TRANSFORM MIVORA_CORE_SOURCES PREPEND ${MIVORA_CORE_DIR}/)

# A core source that is not in the list above would be compiled by no
# build: refuse to configure until it is added.
file(GLOB_RECURSE _mivora_core_on_disk ${MIVORA_CORE_DIR}/*.cpp)
foreach(_source IN LISTS _mivora_core_on_disk)
  get_filename_component(_source ${_source} REALPATH)
  set(_listed FALSE)
  foreach(_entry IN LISTS MIVORA_CORE_SOURCES)
    get_filename_component(_entry ${_entry} REALPATH)
    if(_entry STREQUAL _source)
      set(_listed TRUE)
    endif()
  endforeach()
  if(NOT _listed)
    message(FATAL_ERROR "${_source} is not listed in cmake/MivoraCoreSources.cmake")
  endif()
endforeach()

# The sources of the GUI-free conversion core, for every build that compiles
# it: the main build (CMakeLists.txt) and the fuzzing build (fuzz/). Include
# this file, then use MIVORA_CORE_SOURCES (absolute paths).
set(MIVORA_CORE_DIR ${CMAKE_CURRENT_LIST_DIR}/../src/core)
set(MIVORA_CORE_SOURCES
  AssertHandler.cpp
  AtomicWrite.cpp
  Batch.cpp
  ColorOptions.cpp
  ConversionPlan.cpp
  ConversionSteps.cpp
  Converter.cpp
  FileNames.cpp
  ImageFilters.cpp
  ImageHeader.cpp
  Locale.cpp
  LogCapture.cpp
  ModernFormats.cpp
  OutputNaming.cpp
  ParallelBatch.cpp
  SavedSettings.cpp
  PhotoMetadata.cpp
  PreviewWorker.cpp
  ScaleNearest.cpp
  ScaleSmooth.cpp
  SourceList.cpp
  TargetSize.cpp
  Translations.cpp
  WorkerProcess.cpp
  WorkerProtocol.cpp
)
list(TRANSFORM MIVORA_CORE_SOURCES PREPEND ${MIVORA_CORE_DIR}/)

# A core source that is not in the list above would be compiled by no
# build: refuse to configure until it is added.
file(GLOB _mivora_core_on_disk ${MIVORA_CORE_DIR}/*.cpp)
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

# The codec libraries our own encoders and decoders use directly, for every
# build of the core (the main and the fuzzing build): JPEG with progressive
# scans, subsampling and optimised tables (libjpeg-turbo), palette PNG
# (libpng), GIF (giflib), the palettes (libimagequant), JPEG XL (libjxl). Sets
# MIVORA_CODEC_LIBRARIES.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MIVORA_JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(MIVORA_PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(MIVORA_GIF REQUIRED IMPORTED_TARGET libgif)
pkg_check_modules(MIVORA_IMAGEQUANT REQUIRED IMPORTED_TARGET imagequant)
pkg_check_modules(MIVORA_JXL REQUIRED IMPORTED_TARGET libjxl)
set(MIVORA_CODEC_LIBRARIES PkgConfig::MIVORA_JPEG PkgConfig::MIVORA_PNG PkgConfig::MIVORA_GIF
    PkgConfig::MIVORA_IMAGEQUANT PkgConfig::MIVORA_JXL)

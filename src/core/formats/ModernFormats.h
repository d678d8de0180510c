// The formats people have now, as image handlers of our own beside the
// toolkit's: WebP (formats/WebpFormat.h), HEIC/HEIF and AVIF
// (formats/HeifFormat.h) and JPEG XL (formats/JxlFormat.h), with the format table that registers them and
// takes them through format detection by content, the header checks, the
// worker's limits and every step of a conversion as the toolkit's formats.
#pragma once

#include "formats/CodecSupport.h"
#include "formats/FormatTable.h"
#include "formats/HeifFormat.h"
#include "formats/JxlFormat.h"
#include "formats/WebpFormat.h"

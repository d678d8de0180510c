// A PNG cut short, made whole for the toolkit's decoder: libpng stops at the
// first missing byte and the toolkit's decoder then gives nothing of the
// picture, so a damaged file that may be written is decoded from a copy
// instead.
#pragma once

#include <string>

#include <wx/stream.h>

namespace mivora {

// The copy of the PNG at the stream's position (the header check found its
// chunks running past the end of the file before IEND): its chunks before
// the picture data as they are, then the picture data as far as it can be
// decompressed, padded with zero bytes to the size its header gives (rows
// of filter 0 and samples 0: black, or transparent where there is alpha, or
// the palette's first colour), compressed again into one run of IDAT
// chunks, then IEND. False when not one byte of the picture data is in the
// file, or the header does not describe a picture libpng reads. `whole`,
// when given, says whether the file held all of the picture data (only its
// end was missing).
bool MendedPng(wxInputStream& stream, std::string& bytes, bool* whole = nullptr);

// The size of a PNG's decompressed picture data (each row with its filter
// byte, by interlace pass when `interlaced`), or -1 for a colour type and
// bit depth that PNG does not have.
long long PngDataSize(long long width, long long height, int bitDepth, int colourType,
                      bool interlaced);

}  // namespace mivora

// JPEG XL (libjxl) as an image handler of the toolkit, read and written,
// registered by its row of the format table (formats/FormatTable.h). The
// decoder runs behind CheckJxlHeader (the size the codestream states against
// the limits) and decodes the first frame, turned as the file says, in 8
// bits. The encoder writes lossy (a quality mapped to libjxl's distance as
// its command-line tools map it) or lossless JPEG XL, in sRGB, one thread.
#pragma once

#include <string>

#include <wx/image.h>
#include <wx/stream.h>

#include "formats/HeaderCheck.h"

namespace mivora {

inline constexpr wxBitmapType kBitmapTypeJxl = static_cast<wxBitmapType>(wxBITMAP_TYPE_MAX + 4);

// Save options (wxImage::SetOption); unset gives libjxl's default (distance
// 1, about quality 90).
inline constexpr const char* kOptionJxlQuality = "MivoraJxlQuality";    // 1 ... 100
inline constexpr const char* kOptionJxlLossless = "MivoraJxlLossless";  // 1: lossless
inline constexpr int kDefaultJxlQuality = 90;

// A JPEG XL file is read into memory whole before it is parsed; a file
// larger than kMaxContainerFileBytes (CodecSupport.h) is refused.
// Frames are counted while the first is looked for; more are refused.
inline constexpr long long kMaxJxlFrames = 100000;

wxImageHandler* NewJxlHandler();

// The header check of a JPEG XL file: its signature, and the picture size
// its codestream states (turned by its orientation) against the limits.
HeaderCheck CheckJxlHeader(wxInputStream& stream);

// libjxl's distance for a quality of 1 ... 100 (100 is lossless, 90 the
// default distance of 1).
float JxlDistanceFor(int quality);

// `jpeg`, a whole JPEG file, recompressed into JPEG XL with the data to
// rebuild it byte for byte (djxl gives the JPEG back). False with the
// reason in `error` when libjxl cannot take it (a JPEG it does not
// support, such as an arithmetic-coded one).
bool RecompressJpeg(const std::string& jpeg, wxOutputStream& out, wxString& error);

}  // namespace mivora

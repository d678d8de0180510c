// The formats people have now, as image handlers of the toolkit: WebP
// (libwebp; read and written), HEIC/HEIF (libheif; read) and AVIF (libheif
// with its AV1 codecs; read and written). Registered beside the toolkit's own
// handlers by InitImageHandlers, they take part in format detection by
// content, the header checks, the worker's limits and every step of a
// conversion as the toolkit's formats do.
#pragma once

#include <string>
#include <vector>

#include <wx/arrstr.h>
#include <wx/image.h>
#include <wx/stream.h>

#include "formats/ImageHeader.h"

namespace mivora {

// The toolkit has no types for these formats; ours follow its last one.
inline constexpr wxBitmapType kBitmapTypeWebp = static_cast<wxBitmapType>(wxBITMAP_TYPE_MAX + 1);
inline constexpr wxBitmapType kBitmapTypeHeif = static_cast<wxBitmapType>(wxBITMAP_TYPE_MAX + 2);
inline constexpr wxBitmapType kBitmapTypeAvif = static_cast<wxBitmapType>(wxBITMAP_TYPE_MAX + 3);

// Save options of the new encoders (wxImage::SetOption); unset gives each
// library's default.
inline constexpr const char* kOptionWebpQuality = "MivoraWebpQuality";  // 1 ... 100
inline constexpr const char* kOptionWebpLossless = "MivoraWebpLossless";  // 1: lossless
inline constexpr const char* kOptionAvifQuality = "MivoraAvifQuality";  // 1 ... 100

// A HEIF or WebP file is read into memory whole before it is parsed; larger
// files are refused.
inline constexpr long long kMaxContainerFileBytes = 1LL << 30;
// An animated WebP is decoded to its first frame; the frames are still
// indexed, so their number is bounded.
inline constexpr long long kMaxWebpFrames = 100000;
// A HEIF grid's tiles are decoded one after another; their number is bounded
// as well as the grid's size (a phone's 48-megapixel photograph has 192
// tiles of 512 x 512; 4096 of them cover the largest picture allowed).
inline constexpr long long kMaxHeifGridTiles = 4096;

// The rest of `stream` in memory, at most kMaxContainerFileBytes (false with
// `problem` when there is more); the stream is put back where it was when
// it can seek. For the decoders that parse a whole file.
bool ReadContainerBytes(wxInputStream& stream, std::string& bytes, wxString& problem);
// The pixels of `image` as interleaved 8-bit RGB, or RGBA when it has alpha
// or a mask (`alpha` says which), for the encoders.
std::vector<unsigned char> InterleavedPixels(const wxImage& image, bool& alpha);

// Registers every image handler: the toolkit's (wxInitAllImageHandlers)
// and the ones above, after them. Every program calls this once at start.
void InitImageHandlers();

// The checks of CheckImageHeader for the new formats: the size the
// container states (a WebP's canvas; a HEIF's primary image, with its
// rotation) against the limits, and the structures the decoders would
// otherwise trust, before any pixel is decoded.
HeaderCheck CheckWebpHeader(wxInputStream& stream);
HeaderCheck CheckHeifHeader(wxInputStream& stream);

// What a colour profile and metadata blocks look like when the encoder
// writes them into the file itself (WebP chunks, HEIF items).
struct EmbeddedMetadata {
    std::string iccProfile;
    std::string exif;  // a TIFF structure ("II*\0..." or "MM\0*...")
    std::string xmp;   // the XMP packet
    bool Empty() const { return iccProfile.empty() && exif.empty() && xmp.empty(); }
};

// True for the formats whose encoders take EmbeddedMetadata (WebP, AVIF).
bool EncoderEmbedsMetadata(wxBitmapType format);

// Encodes `image` as `format` (WebP or AVIF) into `out` with the image's save
// options, writing `embed` into the file. False with the reason in `log`.
bool SaveWithMetadata(wxImage& image, wxBitmapType format, wxOutputStream& out,
                      const EmbeddedMetadata& embed, wxArrayString& log);

// The metadata of a WebP or HEIF file in memory, as the container holds it;
// the caller bounds and checks each block as for the other formats.
struct ContainerMetadata {
    bool recognised = false;
    std::string iccProfile;
    std::string exif;  // a TIFF structure, any "Exif\0\0" or offset before it removed
    std::string xmp;
    // HEIF: the decoder applies the file's own rotation and mirroring, and
    // an EXIF orientation is not a turn still needed.
    bool orientationApplied = false;
    wxString problem;  // a part that was dropped, and why
};
ContainerMetadata ReadContainerMetadata(const void* data, std::size_t size);

}  // namespace mivora

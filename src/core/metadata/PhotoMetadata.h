// Photographs as they look: the EXIF orientation of a source, its embedded
// colour profile and, when asked for, its EXIF, XMP and IPTC blocks, read from
// the source's bytes and added to the encoded output beside the pixels.
//
// Every container is walked here, with a bound on every size before anything
// is copied or inflated: JPEG segments up to the first scan, PNG chunks up to
// IEND, TIFF directories. exiv2 only ever parses single blocks that passed
// those walks (its EXIF, XMP and IPTC parsers) and, when writing, TIFF files
// that the toolkit's own saver made. Its container readers are not used on
// sources: exiv2 0.27.6 concatenates JPEG ICC_PROFILE segments in file order
// (a chain stored out of order is lost) with a copy of everything so far per
// segment (300 segments take 4 s, 600 take 18 s), inflates a PNG iCCP bomb
// for a third of a second before dropping it without a word, and writes
// through into the caller's memory when an image is opened on a buffer.
//
//   wxArrayString warnings;
//   SourceMetadata meta = ReadSourceMetadata(bytes.data(), bytes.size(), keep, warnings);
//   image = Upright(image, meta.orientation);              // the caller turns
//   if (!FormatHoldsProfile(format) || !keepProfile)
//       ConvertToSrgb(image, meta.iccProfile, warnings);   // before encoding
//   ... encode into `file` ...
//   AttachMetadata(file, format, meta, {keepProfile, keep, true}, warnings);
#pragma once

#include <cstddef>
#include <string>

#include <wx/arrstr.h>
#include <wx/image.h>

#include "formats/ModernFormats.h"

namespace mivora {

// The largest colour profile accepted: what a JPEG's chain of 255 APP2
// segments holds (255 x 65519 bytes, just under 16 MiB), so that every
// profile accepted from any source can be carried into any output.
inline constexpr std::size_t kMaxProfileBytes = 255 * 65519;
// The largest EXIF, XMP or IPTC block accepted from a source (16 MiB).
inline constexpr std::size_t kMaxMetadataBlockBytes = 16u << 20;

struct SourceMetadata {
    // The turn that the pixels still need, as the toolkit's decoder delivers
    // them, as an EXIF orientation value (1 upright ... 8; see Upright). For
    // JPEG (APP1 EXIF) and PNG (the eXIf chunk; the older text chunks of raw
    // EXIF are not read) it is the EXIF orientation itself. The
    // toolkit's TIFF decoder applies the flips of tag 274 on its own, and for
    // the values 5 to 8 only their flip, without the transposition; what is
    // left is 1 for the values 1 to 4, 5 for 5 and 7, 7 for 6 and 8. 1 when
    // the tag is absent or out of range, or the EXIF data is damaged.
    int orientation = 1;
    // The embedded profile, an RGB display, input or colour-space profile
    // that LittleCMS reads and can convert to sRGB, trimmed to the size its
    // header gives; empty when there is none or it was dropped.
    std::string iccProfile;
    // Only when read with `withBlocks`, each empty when absent or dropped:
    // the EXIF as a TIFF structure (exiv2's ExifParser encoding), without its
    // thumbnail, the source's image-structure and resolution tags, or the
    // profile, XMP and IPTC that a TIFF keeps among its tags;
    std::string exif;
    // the XMP packet (UTF-8 XML) as the source has it (a JPEG's extended XMP
    // segments are not read);
    std::string xmp;
    // the IPTC IIM datasets, without the Photoshop resources around them;
    std::string iptc;
    // the EXIF date taken (DateTimeOriginal) as its text, "YYYY:MM:DD HH:MM:SS".
    std::string dateTaken;
};

// Reads the metadata of a whole source file in memory: JPEG, PNG or TIFF,
// recognised by its first bytes; anything else gives the defaults. EXIF,
// XMP and IPTC are decoded (by exiv2) only with `withBlocks`; without it
// exiv2 is not involved at all. A damaged or hostile part is dropped with
// one warning that says which part and why, and the rest is still read:
// EXIF with an offset outside its block, directories in a loop, a thumbnail
// past the end; a profile past the size bound, claiming more bytes than it
// holds, with its JPEG segments incomplete, duplicated or more than 255, an
// iCCP that inflates past its claim, a profile LittleCMS cannot read or
// that is not for RGB; XMP or IPTC that exiv2 cannot parse (XMP nested too
// deep among them); a PNG chunk whose CRC does not match. Time and memory
// are linear in `size`, plus at most kMaxProfileBytes or
// kMaxMetadataBlockBytes per inflated block. Never throws; exiv2's log goes
// into the warning of the block it concerns, or nowhere.
SourceMetadata ReadSourceMetadata(const void* data, std::size_t size, bool withBlocks,
                                  wxArrayString& warnings);

// The date taken of `exif` (SourceMetadata::exif): its DateTimeOriginal, in
// the zone of its OffsetTimeOriginal when there is one, else in the local
// time zone, as seconds since 1970. False when there is none or it is not a
// date ("YYYY:MM:DD HH:MM:SS").
bool ExifDateTaken(const std::string& exif, long long& seconds);

struct AttachOptions {
    bool profile = true;  // carry the source's profile (else the caller converted to sRGB)
    bool blocks = false;  // keep the source's EXIF, XMP and IPTC
    bool turned = false;  // the caller turned the pixels upright by source.orientation
};

// Adds to `encoded`, a complete file as the toolkit's saver for `format`
// wrote it, the source's profile (with options.profile) and its EXIF, XMP
// and IPTC (with options.blocks). The pixels are not touched: JPEG gets APP1
// (EXIF, then XMP), APP2 (the profile, in as many segments as it needs) and
// APP13 (IPTC) segments after its JFIF header; PNG gets iCCP, eXIf, an iTXt
// with the XMP and a zTXt "Raw profile type iptc" after IHDR; TIFF is
// rewritten by exiv2 with tags 34675, 700 and 33723 and the EXIF directory.
// The kept EXIF and XMP get orientation 1 when options.turned (else
// source.orientation, the turn still needed), the output's own size in
// their pixel-dimension tags (Exif.Photo.PixelXDimension and
// PixelYDimension always, the image width and length tags where present)
// and no thumbnail. A block that a JPEG segment cannot hold (EXIF over
// 65527 bytes, XMP over 65502) is left out with a warning. Any other
// format: unchanged, true. Nothing to add: `encoded` is untouched byte for
// byte. False with a warning when the file cannot be rewritten, and then
// `encoded` is untouched too.
bool AttachMetadata(std::string& encoded, wxBitmapType format, const SourceMetadata& source,
                    const AttachOptions& options, wxArrayString& warnings);

// The profile (with options.profile) and the kept EXIF and XMP (with
// options.blocks), prepared as AttachMetadata prepares them for an output of
// width x height, for the encoders that write them into the file themselves
// (WebP, AVIF; IPTC has no place there).
EmbeddedMetadata MetadataToEmbed(const SourceMetadata& source, const AttachOptions& options,
                                 long width, long height, wxArrayString& warnings);

// Converts the RGB of `image` from `iccProfile` to sRGB with LittleCMS
// (perceptual intent, black point compensation; 8 bits a channel, the alpha
// plane untouched). An empty profile: nothing to do, true. False with a
// warning, the pixels unchanged, when the profile does not parse or is not
// an RGB display, input or colour-space profile, or the image is not valid.
bool ConvertToSrgb(wxImage& image, const std::string& iccProfile, wxArrayString& warnings);

}  // namespace mivora

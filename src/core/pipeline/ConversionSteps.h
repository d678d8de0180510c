// The steps of one conversion, each a small function over plain data, in the
// order RenderToMemory runs them (see ConversionPlan.h). Each one that can
// fail records its reason in `result` (status Failed) and returns false.
#pragma once

#include <wx/arrstr.h>
#include <wx/image.h>
#include <wx/string.h>

#include "pipeline/ConversionPlan.h"
#include "pipeline/FileResult.h"
#include "formats/FormatTable.h"
#include "metadata/PhotoMetadata.h"
#include "pipeline/TargetSize.h"

class ImageFilters;
class wxMemoryOutputStream;

namespace mivora {

// load: opens `path` only if it is a regular file (stat() first, so a
// folder, FIFO or device is refused without being opened and nothing
// blocks), checks its header with LoadImageChecked before any decoder runs,
// and decodes the toolkit's default image of the file. Fills the source size
// of `result`. `logSoFar` is what the toolkit logged for this file before the
// step; on failure it follows the step's own reasons.
//
// With `metadata`, what the file says about itself is read too (its EXIF
// orientation and colour profile; with `withBlocks` its EXIF, XMP and IPTC):
// the file is read into memory once and decoded from there. A file larger
// than kMaxMetadataSourceBytes is decoded from the disk as it is read, and
// its metadata is left unread with a warning.
//
// With `reduceFor`, a plan with a smooth filter, a JPEG whose target is a
// quarter of its size or less is decoded at 1/2, 1/4 or 1/8 of its size by
// libjpeg's DCT scaling (the least of them that still covers twice the
// target, so that the filter does a halving at least, see JpegReduction);
// SourceSizeStep then reports its stored size. With
// `reduceCount` plans from `reduceFor` on (the outputs of one decode), the
// reduction covers the largest of their targets, and there is none when one
// of them needs the whole picture.
//
// A source the decoder could not read whole fails with the reason
// ("the file is cut short; the picture is incomplete"), unless
// `allowDamaged`: then what was decoded is used and the reason is the first
// of the warnings in `result`.
//
// With `blockWarnings`, what reading the EXIF, XMP and IPTC blocks (with
// `withBlocks`) warns of goes there instead of into `result`: blocks read
// only to name a file or to date it are not written, so their damage is
// nothing the output shows.
bool LoadStep(const wxString& path, wxImage& image, FileResult& result,
              const wxArrayString& logSoFar = wxArrayString(), SourceMetadata* metadata = nullptr,
              bool withBlocks = false, const ConversionPlan* reduceFor = nullptr,
              bool allowDamaged = false, std::size_t reduceCount = 1,
              wxArrayString* blockWarnings = nullptr);
// How many sources LoadStep has decoded in this process: a hook for the
// tests and benchmarks that count decodes.
unsigned long SourceDecodes();
inline constexpr long long kMaxMetadataSourceBytes = 1536LL << 20;

// load, for a dry run: the source's stored size as its header states it
// (ProbeImageHeader) and its metadata, as LoadStep reads them, with no pixel
// decoded. A format whose header check cannot tell the size is decoded
// after all (then `image` holds it). Fills the source size of `result`.
bool ProbeStep(const wxString& path, wxImage& image, FileResult& result,
               SourceMetadata& metadata, bool withBlocks, bool allowDamaged,
               wxArrayString* blockWarnings = nullptr);

// The source's size against the pixel limit; the reason names the size. A
// picture decoded at a reduced size counts with its stored size.
bool SourceSizeStep(const wxImage& image, FileResult& result);

// orient: the picture as a viewer shows it for EXIF orientation
// `orientation` (1 as stored, 2 mirrored, 3 half turn, 4 flipped, 5
// transposed, 6 quarter turn clockwise, 7 transversed, 8 quarter turn
// anticlockwise; any other value: as stored), its alpha plane turned with
// it.
wxImage Upright(const wxImage& image, int orientation);
// The image made upright, and the source size in `result` the upright one
// (its sides swapped by a quarter turn).
void OrientStep(wxImage& image, int orientation, FileResult& result);

// resize, its rule: TargetFor and PlanTarget (TargetSize.h).
// The target into `result`; false when it cannot be produced.
bool TargetStep(const TargetSize& target, FileResult& result);
// The same for a placement: its canvas is the target, and the picture it
// scales to must be one that can be held too.
bool TargetStep(const Placement& placement, FileResult& result);

// crop and trim, before the colour step: the framing's crop (pixels of the
// upright picture; the part of it inside the picture), then its trim (the
// border of the top-left corner's colour) cut out of `image`. `width` x
// `height` is the upright picture's stored size on entry and its part's on
// return; a picture decoded at a reduced size is cut where the stored
// pixels lie in it. False when the crop lies outside the picture.
bool CropStep(wxImage& image, const Framing& framing, int& width, int& height,
              FileResult& result);

// aspect, after the colour step: the part `region` of a picture whose
// stored size is width x height (as the colour step turned it), placed by
// the framing's gravity (the most detailed part for Attention), cut out of
// `image`. Nothing to do without an aspect.
void AspectStep(wxImage& image, const Framing& framing, int width, int height,
                const TargetSize& region);

// part, after the aspect: a fill's cut, the placement's `part` of its
// `region` placed by the gravity (the most detailed part for Attention), cut
// out of the source before the resize, so that the resize makes the box
// itself. Nothing to do where the part is the whole region.
void PartStep(wxImage& image, const Framing& framing, const Placement& placement);

// fill and pad, after the resize: a fill's picture cut to the canvas where
// it is not already (PartStep cuts it before the resize); a pad's picture
// extended to the canvas with its background, placed by its gravity
// (centred for Attention). Others are left as they are.
bool CanvasStep(wxImage& image, const ResizeRule& rule, const TargetSize& canvas,
                FileResult& result);

// sharpen: the framing's unsharp mask, when the picture was made smaller
// (its scaled size below its part's on a side, the other not above it).
void SharpenStep(wxImage& image, const Framing& framing, const Placement& placement);

// encode, its choice: the saver for `outName`'s extension, as saving to that
// path would choose it; null (and `result` failed) when there is none.
wxImageHandler* EncoderStep(const wxString& outName, FileResult& result);

// colour: option `colorIndex` of the colour table (ApplyColorOption).
bool ColourStep(wxImage& image, int colorIndex, const ImageFilters& filters, FileResult& result);

// resize, its sampling: exactly `target`, with nearest sampling
// (ScaleNearest) or a smooth filter (ScaleSmooth).
bool ResizeStep(wxImage& image, const TargetSize& target, ResizeFilter filter,
                FileResult& result);

// sRGB: the pixels converted from the source's colour profile to sRGB when
// the plan asks for it or the encoder's format cannot hold a profile (then
// the profile is not attached); true when they were converted. A profile
// LittleCMS cannot use leaves the pixels as they are, with a warning.
bool SrgbStep(wxImage& image, const ConversionPlan& plan, const SourceMetadata& metadata,
              wxBitmapType format, FileResult& result);

// flatten: a format that cannot store transparency gets the picture
// composited onto white (FlattenOntoWhite); the others get it unchanged.
void FlattenStep(wxImage& image, wxBitmapType format);

// encode: the toolkit's saver, into memory, with the settings `options`
// gives (as the image's save options) and its defaults for the rest; the
// toolkit's warnings join `result`'s messages.
// An encoder that writes the profile and the metadata itself (WebP, AVIF)
// is given `embed` (EmbedStep).
bool EncodeStep(wxImage& image, wxImageHandler& encoder, const EncodeOptions& options,
                wxMemoryOutputStream& encoded, FileResult& result,
                const EmbeddedMetadata& embed = EmbeddedMetadata());

// encode, for a JPEG source to JPEG XL with nothing changed (lossless, no
// colour option or sRGB conversion, its own size, no resolution or size
// limit, and its metadata kept or none to keep): the source file
// recompressed by libjxl, from which djxl rebuilds it byte for byte. False
// when it does not apply, or libjxl cannot take the JPEG (then with a
// warning in `result`), and the pixels are encoded as usual.
bool JpegRecompressionStep(const ConversionPlan& plan, const TargetSize& target,
                           wxBitmapType format, wxMemoryOutputStream& encoded,
                           FileResult& result);

// metadata, for the encoders that write it into the file themselves (WebP,
// AVIF): what MetadataStep would attach, prepared for `image`, the picture
// about to be encoded; empty for the other formats, whose metadata
// MetadataStep adds after encoding.
EmbeddedMetadata EmbedStep(const wxImage& image, wxBitmapType format, const ConversionPlan& plan,
                           const SourceMetadata& metadata, bool converted, FileResult& result);

// metadata: the source's colour profile (unless the pixels were converted to
// sRGB) and, with plan.keepMetadata, its EXIF, XMP and IPTC, added to the
// encoded file where its format holds them (AttachMetadata); the kept EXIF
// says orientation 1 when the orient step turned the picture. A file that
// cannot take them is written without, with a warning.
void MetadataStep(wxMemoryOutputStream& encoded, wxBitmapType format, const ConversionPlan& plan,
                  const SourceMetadata& metadata, bool converted, FileResult& result);

// After the metadata, for an Encoded plan (a preview of the result): the
// length of `encoded` and, decoded again by the decoder of `format`, the
// size of its picture into `result`; the picture into `picture`, fitted
// into plan.thumbnailWidth x plan.thumbnailHeight (never enlarged) with
// smooth sampling. Bytes that do not decode leave `picture` invalid, with a
// warning: what a batch would write is known all the same.
void ResultPictureStep(const wxMemoryOutputStream& encoded, wxBitmapType format,
                       const ConversionPlan& plan, FileResult& result, wxImage& picture);

// times: the modification time the output is to keep (plan.keepDates), in
// `result` for the commit: the source file's, or its EXIF date taken when
// the plan asks for that and `metadata` holds one (else the source's).
void KeptTimeStep(const ConversionPlan& plan, const SourceMetadata& metadata, FileResult& result);

}  // namespace mivora

// The encode step under a size limit (EncodeOptions::maxBytes): the output
// is never larger than the limit.
//
// For a format with a quality (its row declares one; none while one of its
// lossless flags is on) the search finds the highest quality, at most the one set (or the
// encoder's default), whose file fits: it encodes at that quality first
// (one encode when it fits), then interpolates the log of the file size
// between the qualities tried (for JPEG against the log of libjpeg's
// quantiser scale, over which it is nearly a straight line), tries the
// neighbour of a quality when the estimate lies next to it, and falls back
// to halving, with at most kMaxEncodesPerSize encodes for one picture size
// (2.8 on average for photographs at 1600 px, bench/README.md).
// The search goes no lower than the plan's minQuality (kDefaultQualityFloor,
// 50, unless the run sets its own) nor below the low end of the format's
// declared quality. When even that quality does not fit, the picture is made smaller
// (each side times about the square root of limit / size, between 0.5 and
// 0.9 of the size before) and searched again, until it fits; at 1 x 1
// pixel the file fails with the smallest size reached.
// A format without a quality tries the values its row offers
// (FormatRow::smallerValues: a PNG its level 9, then a palette of 256
// colours), then smaller pictures.
#pragma once

#include <wx/image.h>
#include <wx/mstream.h>

#include "pipeline/ConversionPlan.h"
#include "pipeline/Converter.h"
#include "formats/FormatTable.h"
#include "metadata/PhotoMetadata.h"

namespace mivora {

inline constexpr int kMaxEncodesPerSize = 8;
inline constexpr int kMaxShrinkSteps = 64;

// The quality an encoder of `format` writes with `options`: the one set or
// the one its encoder uses by default, as its row declares them; 0 for a
// format without one (or lossless).
int EncoderQuality(const EncodeOptions& options, wxBitmapType format);

// encode and metadata: `image` (after the flatten step) into `encoded`,
// within options.maxBytes when it is set; result.quality and result.shrunk
// say what was chosen. `converted` is the sRGB step's answer. False, with
// the reason in `result`, when the encoder fails or nothing fits.
bool EncodeWithinLimit(const wxImage& image, wxImageHandler& encoder, const ConversionPlan& plan,
                       const SourceMetadata& metadata, bool converted,
                       wxMemoryOutputStream& encoded, FileResult& result);

// The encodes EncodeWithinLimit has made in this process, for the benchmarks.
long long SizeLimitEncodeCount();

}  // namespace mivora

// A JPEG encoder of our own, on libjpeg-turbo directly, for the settings the
// toolkit's saver does not have: progressive scans, chroma subsampling,
// optimised Huffman tables and quantisation tables tuned for photographs.
// Without them the toolkit's saver is used, so
// that a default conversion keeps its bytes; with the same settings as the
// toolkit's (none of the three) this writer gives the same bytes.
#pragma once

#include <string>

#include <wx/image.h>
#include <wx/stream.h>
#include <wx/string.h>

namespace mivora {

enum class JpegSubsampling : unsigned char {
    Default = 0,  // libjpeg's: 4:2:0, chroma halved both ways
    S444 = 1,     // no chroma subsampling
    S422 = 2,     // chroma halved horizontally
};

struct JpegWriteOptions {
    int quality = 0;  // 1 ... 100; 0: libjpeg's default (75)
    bool progressive = false;  // progressive scans (with optimised tables)
    bool optimize = false;     // Huffman tables computed for the picture
    JpegSubsampling subsampling = JpegSubsampling::Default;
    int dpi = 0;  // the JFIF density in dots per inch; 0: none (1:1 aspect)
    // Quantisation tables tuned for photographs rather than libjpeg's
    // standard ones: fewer bytes at the same fidelity, scaled by the quality
    // as the standard ones are.
    bool photoTables = false;
};

// True when `options` need this writer rather than the toolkit's saver.
bool NeedsOwnJpegWriter(const JpegWriteOptions& options);

// Encodes the RGB pixels of `image` (alpha ignored: the caller flattens) as a
// baseline or progressive JPEG into `out`. False with the reason in `error`.
bool WriteJpeg(const wxImage& image, const JpegWriteOptions& options, wxOutputStream& out,
               wxString& error);

}  // namespace mivora

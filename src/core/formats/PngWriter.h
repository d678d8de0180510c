// A true-colour PNG encoder of our own, in the toolkit saver's place: the
// same chunks (IHDR, sBIT, pHYs when a resolution is set, IDAT, IEND), the
// same colour types (RGB, or RGBA for a picture with an alpha plane or a
// mask colour), the same per-row filters (libpng's adaptive choice) and the
// same zlib settings, so the same pixels in no more bytes. A large picture
// is compressed in bands of rows that can be compressed at once on several
// threads, each band's stream primed with the window before it, so that
// they join into one zlib stream close to the single one; larger IDAT
// chunks than libpng's more than pay for the joins. The bands depend on the
// picture's size only, never on the threads, so every thread count gives
// the same bytes.
#pragma once

#include <wx/image.h>
#include <wx/stream.h>
#include <wx/string.h>

namespace mivora {

struct PngWriteOptions {
    int level = -1;  // 0 ... 9, as zlib's; -1: the toolkit's default (6)
    int dpi = 0;     // > 0: a pHYs chunk, as the toolkit's saver writes it
    // At most this many threads compress the bands of one picture
    // (SetPngThreads when 0).
    unsigned threads = 0;
};

// True when this writer gives what the toolkit's saver would: a picture
// without a palette and without the toolkit's PNG format options (bit depth,
// grey, filter, zlib settings), which only the toolkit's saver honours.
bool OwnPngWriterTakes(const wxImage& image);

// Encodes `image` into `out`. False with the reason in `error`.
bool WritePng(const wxImage& image, const PngWriteOptions& options, wxOutputStream& out,
              wxString& error);

// The threads a picture's bands may use in this process (1 unless set): a
// worker that has the machine's cores to itself, because its batch has
// fewer files than workers, is given them.
void SetPngThreads(unsigned threads);
unsigned PngThreads();

}  // namespace mivora

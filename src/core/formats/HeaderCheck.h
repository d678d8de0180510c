// What a format's header check says about a file, before any decoder sees it.
#pragma once

#include <wx/string.h>

namespace mivora {

// How a GIF's first frame, its picture, is to be decoded.
struct GifFirstFrame {
    // Where the decoder's reading of the first frame ends; with `endData`,
    // the file ends inside its data, which the copy decoded instead ends
    // with an empty sub-block there.
    long long end = -1;
    bool endData = false;
    // No colour table at all: the copy gets a global one, a grey ramp of
    // this many shades from black to white (2 for 1-bit codes, 256 for
    // 8-bit ones), instead of the unfilled palette the decoder would read.
    int greyShades = 0;
    // A later frame the decoder would fail on, and why: the copy ends after
    // the first frame.
    wxString laterProblem;
    // The pixels the decoder writes when the data stops before the frame's
    // end (-1: all of them), in the order it writes them.
    long long decodedPixels = -1;
    bool interlaced = false;
    // The logical screen the first frame is placed on, at (left, top), when
    // it is larger than the frame or the frame is not at its corner; 0 x 0
    // when the frame is the picture.
    long long screenWidth = 0, screenHeight = 0, left = 0, top = 0;
    // True when the file must be decoded from a mended copy.
    bool Mended() const { return greyShades > 0 || !laterProblem.empty() || endData; }
};

// What a header says about the image in it.
struct HeaderCheck {
    bool sized = false;           // width and height were read
    long long width = 0, height = 0;
    wxString problem;             // non-empty: the file is refused, and why
    // Non-empty: the picture will be incomplete, and why (CutShortReason() ...);
    // it is decoded only when the load allows damage.
    wxString damage;
    GifFirstFrame gif;
};

// The check of a header that states width x height: refused past the pixel
// limit, with the reason naming the size.
HeaderCheck SizedHeader(long long width, long long height);
// A refusal of a `format` file ("the WebP file is damaged or hostile: why").
HeaderCheck RefusedHeader(const char* format, const wxString& why);
// Folds a sub-check into a whole-file check: the first problem wins, the
// first size found is the file's.
void MergeHeader(HeaderCheck& into, const HeaderCheck& part);

}  // namespace mivora

// What a format's header check says about a file, before any decoder sees it.
#pragma once

#include <wx/string.h>

namespace mivora {

// What a header says about the image in it.
struct HeaderCheck {
    bool sized = false;           // width and height were read
    long long width = 0, height = 0;
    wxString problem;             // non-empty: the file is refused, and why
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

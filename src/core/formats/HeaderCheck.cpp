/*
 * Builds and combines HeaderCheck results: a sized check refused past the pixel limit, a generic
 * damaged-file refusal, and the merge that keeps the first size and first problem found.
 */
#include "formats/HeaderCheck.h"

#include <wx/intl.h>

#include "formats/PixelLimits.h"

namespace mivora {

HeaderCheck SizedHeader(long long width, long long height) {
    HeaderCheck check;
    check.sized = true;
    check.width = width;
    check.height = height;
    const wxString problem = PixelLimitProblem(width, height);
    if (!problem.empty())
        check.problem = wxString::Format(_("the image is %lld x %lld, which %s"), width, height, problem);
    return check;
}

HeaderCheck RefusedHeader(const char* format, const wxString& why) {
    HeaderCheck check;
    // TRANSLATORS: %s is the format (GIF, TGA, ...), followed by what is wrong with the file.
    check.problem = wxString::Format(_("the %s file is damaged or hostile: %s"), format, why);
    return check;
}

// A check already sized keeps its own size, and a non-empty problem in `into` is never replaced,
// so the earliest part folded in wins on both.
void MergeHeader(HeaderCheck& into, const HeaderCheck& part) {
    if (!into.sized && part.sized) {
        into.sized = true;
        into.width = part.width;
        into.height = part.height;
    }
    if (into.problem.empty()) into.problem = part.problem;
}

}  // namespace mivora

/*
 * Computes an optimal-string-alignment edit distance and uses it, after a unique-prefix check, to
 * pick the names closest to a mistyped one.
 */
#include "Suggest.h"

#include <algorithm>
#include <vector>

namespace mivora::cli {

std::size_t EditDistance(const wxString& a, const wxString& b) {
    const std::size_t n = a.length(), m = b.length();
    // Three rows of the optimal-string-alignment table.
    std::vector<std::size_t> before(m + 1), previous(m + 1), current(m + 1);
    // Only three rows exist at once. `before` holds the row two steps back, which a swap of
    // neighbours needs, so "szie" to "size" costs 1.
    for (std::size_t j = 0; j <= m; ++j) previous[j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                current[j] = std::min(current[j], before[j - 2] + 1);
        }
        // Rotates the rows. The old `before` becomes the next `current` and is overwritten.
        before.swap(previous);
        previous.swap(current);
    }
    return previous[m];
}

wxArrayString NearestNames(const wxString& typed, const wxArrayString& names) {
    wxArrayString best;
    if (typed.empty()) return best;
    wxString prefixed;
    int starts = 0;
    for (const wxString& name : names)
        if (name.StartsWith(typed)) {
            prefixed = name;
            ++starts;
        }
    if (starts == 1) {
        best.Add(prefixed);
        return best;
    }
    // Sets how many edits are allowed: 2 for up to 8 characters and 3 from 9. For example,
    // "recursve" (8 characters) is allowed 2.
    const std::size_t limit = std::max<std::size_t>(2, typed.length() / 3);
    std::size_t bestDistance = limit + 1;
    for (const wxString& name : names) {
        const std::size_t distance = EditDistance(typed, name);
        if (distance < bestDistance) {
            bestDistance = distance;
            best.clear();
        }
        // Every name tied at the best distance is kept, in the order of `names`.
        if (distance == bestDistance && distance <= limit) best.Add(name);
    }
    return best;
}

}  // namespace mivora::cli

// The nearest of a set of names to one typed wrongly, for "did you mean"
// hints after an unknown option.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

namespace mivora::cli {

// The edit distance of `a` and `b`: insertions, deletions, substitutions and
// swaps of two neighbours, one each.
std::size_t EditDistance(const wxString& a, const wxString& b);

// The names of `names` nearest to `typed`: the one it is the start of, when
// only one begins so, else the closest within a third of its length (at
// least 2 edits), all of them when several are as close.
// Empty when none is near.
wxArrayString NearestNames(const wxString& typed, const wxArrayString& names);

}  // namespace mivora::cli

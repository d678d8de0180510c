// The output file name (without folder) of one source.
#pragma once

#include <wx/string.h>

namespace mivora {

// Name mode: base name of the source (last component without its last
// extension) with the affix before (0), after (1) or not at all (2), then
// "." + ext. Any other position gives the empty string.
wxString NameModeFileName(const wxString& sourcePath, const wxString& ext,
                          const wxString& affix, int position);

// `n` in decimal, padded on the left with zeros to at least `digits`
// characters; a wider number is written in full. Same text as printf's
// "%0*lli": a minus sign counts towards the width and the zeros follow it
// (-5 with 3 digits is "-05"); `digits` below 1 means no padding. Any digit
// count is fine (10000 gives a 10000-character text).
wxString SerialNumberText(long long n, int digits);

// Serial mode: the padded number with the affix before (0), after (1) or not
// at all (2 and any other value), then "." + ext.
wxString SerialModeFileName(long long n, int digits, const wxString& affix,
                            int position, const wxString& ext);

// Whether `affix` at `position` puts a '/' into the output names (which
// would then leave the output folder). An affix that is not used (position
// 2) is not part of any name and does not matter.
bool AffixHasSeparator(const wxString& affix, int position);

}  // namespace mivora

// The manual page of mivora-batch, made at build time from what the program
// itself says: its options as --help lists them (from the settings schema),
// the formats of the format table, the built-in presets and the examples
// that end --help, all in the language of the translations in use, laid
// into a roff template that holds the page's prose.
#pragma once

#include <wx/string.h>

namespace mivora::cli {

// `layout` with each of its lines "@OPTIONS@", "@FORMATS@", "@PRESETS@" and
// "@EXAMPLES@" replaced by that part of the page, and "@VERSION@" anywhere
// by the program's version. With `breakBetweenCharacters` (a language
// written without spaces, Japanese) the generated text gets a break point
// between two wide characters wherever a line may break there.
wxString ManualPage(const wxString& layout, bool breakBetweenCharacters);

// `text` as roff text: backslashes and hyphens escaped, a line that would
// begin with a control character guarded, and with
// `breakBetweenCharacters` the break points above.
wxString RoffText(const wxString& text, bool breakBetweenCharacters);

}  // namespace mivora::cli

// File names and UTF-8 texts must convert losslessly whatever locale the
// process was started in.
#pragma once

namespace mivora {

// Takes the user's locale from the environment; when its character set is not
// UTF-8 (for example the bare "C" locale of a service or CI run), switches the
// character type to C.UTF-8 so that non-ASCII file names convert.
void EnsureUtf8Locale();

}  // namespace mivora

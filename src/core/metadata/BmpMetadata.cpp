// BMP's metadata: the colour profile a V5 header embeds.
#include "metadata/MetadataBlocks.h"

#include <wx/intl.h>

namespace mivora::metadata_io {

// A BMP with a V5 header (124 bytes) may embed a colour profile: its colour
// space is "MBED", and the profile lies at the offset the header gives from
// its own start. One that names a profile in another file ("LINK") is
// said, not followed.
void ReadBmp(Span file, Found& found, wxArrayString& warnings) {
    auto le32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(file.data[at] | file.data[at + 1] << 8 |
                                          file.data[at + 2] << 16 |
                                          static_cast<std::uint32_t>(file.data[at + 3]) << 24);
    };
    if (file.size < 14 + 124 || le32(14) != 124) return;
    const std::uint32_t space = le32(14 + 56);
    if (space == 0x4C494E4B) {  // 'LINK'
        warnings.Add(_("the BMP names a colour profile in another file, which is not read; its "
                       "colours are taken as sRGB"));
        return;
    }
    if (space != 0x4D424544) return;  // 'MBED'
    found.hasProfile = true;
    const std::uint64_t at = 14ull + le32(14 + 112), length = le32(14 + 116);
    if (length == 0 || at > file.size || length > file.size - at)
        found.profileProblem = _("its BMP header places it outside the file");
    else if (length > kMaxProfileBytes)
        found.profileProblem = _("it is larger than the largest profile accepted");
    else
        found.profile.assign(reinterpret_cast<const char*>(file.data + at),
                             static_cast<std::size_t>(length));
}

}  // namespace mivora::metadata_io

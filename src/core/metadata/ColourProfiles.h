// The colour profiles of sources, judged with LittleCMS: a profile is kept
// only when its transform to sRGB can be built, and otherwise left out with
// the reason (ConvertToSrgb, in PhotoMetadata.h, converts pixels by it).
#pragma once

#include <string>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "metadata/PhotoMetadata.h"

namespace mivora::metadata_io {

// Leaves the source without a profile, saying why.
void DropProfile(SourceMetadata& meta, const wxString& why, wxArrayString& warnings);
// Keeps `profile` as the source's when it is usable.
void TakeProfile(std::string profile, SourceMetadata& meta, wxArrayString& warnings);

}  // namespace mivora::metadata_io

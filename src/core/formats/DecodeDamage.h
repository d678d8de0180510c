// Damage a decoder met: a source it could not read to its end, or whose
// data it had to guess at, is never passed off as a good picture. The
// checked loader (LoadImageChecked) gathers it from three places and the load
// step fails the file with the reason, or, when the run allows damaged
// sources, writes what was decoded with the reason as a warning:
//  - the header walk, which sees a GIF's or PNG's data end before its picture
//    does (before any decoder runs);
//  - the messages of the toolkit's decoders and of the libraries under them,
//    libjpeg's on standard error included (DamageInMessages);
//  - a decoder of our own, which marks the image it returns (MarkDamaged).
#pragma once

#include <wx/arrstr.h>
#include <wx/image.h>
#include <wx/string.h>

namespace mivora {

// "the file is cut short; the picture is incomplete"
wxString CutShortReason();
// "the picture data is corrupt; parts of the picture are missing"
wxString CorruptDataReason();

// For decoders of our own: `image`, which they return, is incomplete for
// `reason` (such as CutShortReason(), or a missing TIFF strip). The mark is an
// image option; TakeDamage reads and removes it.
void MarkDamaged(wxImage& image, const wxString& reason);
wxString TakeDamage(wxImage& image);

// Whether the load may give a damaged picture: the checked loader says so on
// the image it loads into, before the decoder runs (an image option, which
// a decoder reads before it creates the picture). A decoder of our own then
// decodes a picture whose data ends early as far as the data goes, the rest
// samples of 0, and marks it (MarkDamaged); without it, the decoder fails
// such a file as soon as it knows, before allocating the picture where it
// can.
void AllowDamage(wxImage& image);
bool DamageAllowed(const wxImage& image);

// The damage the messages of a decoder of `type` report for a picture it
// returned, or an empty string when they leave the picture whole (libjpeg's
// "extraneous bytes before marker", a GIF's missing trailer after its
// picture): libjpeg's "premature end" warnings give CutShortReason(), its
// other "Corrupt JPEG data" warnings CorruptDataReason().
wxString DamageInMessages(wxBitmapType type, const wxArrayString& messages);

}  // namespace mivora

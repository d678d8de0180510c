#include "formats/DecodeDamage.h"

#include <wx/intl.h>

namespace mivora {

namespace {

// The option holding a decoder's damage; an image option, so that it travels
// with the image out of any handler.
const char kOptionDamage[] = "MivoraDamage";
const char kOptionAllowDamage[] = "MivoraAllowDamage";

}  // namespace

wxString CutShortReason() { return _("the file is cut short; the picture is incomplete"); }

wxString CorruptDataReason() {
    return _("the picture data is corrupt; parts of the picture are missing");
}

void MarkDamaged(wxImage& image, const wxString& reason) {
    if (image.IsOk() && !reason.empty() && image.GetOption(kOptionDamage).empty())
        image.SetOption(kOptionDamage, reason);
}

wxString TakeDamage(wxImage& image) {
    if (!image.IsOk() || !image.HasOption(kOptionDamage)) return wxString();
    const wxString reason = image.GetOption(kOptionDamage);
    image.SetOption(kOptionDamage, wxString());
    return reason;
}

void AllowDamage(wxImage& image) { image.SetOption(kOptionAllowDamage, 1); }

bool DamageAllowed(const wxImage& image) {
    return image.GetOptionInt(kOptionAllowDamage) == 1;
}

wxString DamageInMessages(wxBitmapType type, const wxArrayString& messages) {
    if (type != wxBITMAP_TYPE_JPEG) return wxString();
    // libjpeg's warnings (jerror.h), which it prints itself: they are not
    // translated. The decoder goes on after each, filling what it could not
    // read with grey.
    wxString damage;
    for (const wxString& message : messages) {
        if (message.Contains("Premature end of JPEG file") ||
            message.Contains("premature end of data segment"))
            return CutShortReason();
        if (message.StartsWith("Corrupt JPEG data") && !message.Contains("extraneous bytes"))
            damage = CorruptDataReason();
    }
    return damage;
}

}  // namespace mivora

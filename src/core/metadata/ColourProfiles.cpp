/*
 * Judges embedded ICC profiles by building a LittleCMS transform from each to sRGB, and converts
 * pixels through that transform. ProfileTransform checks the raw header bytes first, so a profile
 * that fails them never reaches the library. TakeProfile builds an unoptimised transform only as a
 * test and keeps the trimmed bytes. ConvertToSrgb builds an optimised transform and runs every row
 * of the image through it. Each call makes its own Lcms, whose context gathers the library's error
 * text for the warning the caller adds.
 */
#include "metadata/ColourProfiles.h"

#include <cstring>
#include <memory>
#include <vector>

#include <lcms2.h>
#include <wx/intl.h>

#include "metadata/Bytes.h"

namespace mivora {

namespace metadata_io {

namespace {

// A LittleCMS context of its own for each use, so that its errors reach the
// warning of the profile they concern and no other thread's.
class Lcms {
public:
    // The address of m_errors is the context's user data, which Handler reads back; m_errors is
    // declared before m_context, so it exists before the context is created.
    Lcms() : m_context(cmsCreateContext(nullptr, &m_errors)) {
        if (m_context) cmsSetLogErrorHandlerTHR(m_context, Handler);
    }
    ~Lcms() {
        if (m_srgb) cmsCloseProfile(m_srgb);
        if (m_context) cmsDeleteContext(m_context);
    }
    Lcms(const Lcms&) = delete;
    Lcms& operator=(const Lcms&) = delete;

    cmsContext Context() const { return m_context; }
    // Made on first use, in this context, and kept until the destructor; stays null when the
    // context could not be created.
    cmsHPROFILE Srgb() {
        if (!m_srgb && m_context) m_srgb = cmsCreate_sRGBProfileTHR(m_context);
        return m_srgb;
    }
    // What LittleCMS reported, or `fallback`.
    wxString Said(const char* fallback) const {
        return m_errors.empty() ? wxGetTranslation(fallback) : wxString::FromUTF8(m_errors.c_str());
    }

private:
    // Appends each message to the string held as user data, joined by "; ", so every error raised
    // during one open or transform appears in the warning.
    static void Handler(cmsContext context, cmsUInt32Number, const char* text) {
        auto* errors = static_cast<std::string*>(cmsGetContextUserData(context));
        if (!errors || !text) return;
        if (!errors->empty()) *errors += "; ";
        *errors += text;
    }

    std::string m_errors;
    cmsContext m_context;
    cmsHPROFILE m_srgb = nullptr;
};

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct TransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;
using TransformPtr = std::unique_ptr<void, TransformDeleter>;

// Shows a four-byte ICC signature as text, any byte outside printable ASCII as '?', with trailing
// spaces dropped: 'RGB ' reads as 'RGB'.
wxString Signature(const Byte* p) {
    wxString s;
    for (int i = 0; i < 4; ++i) s += p[i] >= 0x20 && p[i] < 0x7F ? wxUniChar(p[i]) : wxUniChar('?');
    return s.Strip(wxString::trailing);
}

// The transform from `profile` to sRGB after the header checks, or null with
// `problem`. `profile` is trimmed to the size its header gives. Building the
// transform reads every tag it needs (LittleCMS reads tags when they are
// used, not when the profile opens), so it is the test that the profile
// parses; `forPixels` false skips the optimisation that only pixels repay.
TransformPtr ProfileTransform(Lcms& lcms, std::string& profile, bool forPixels, wxString& problem) {
    // The size checks come before any header field is read; 132 bytes are the 128-byte ICC header
    // plus its tag count.
    if (profile.size() > kMaxProfileBytes) {
        problem = wxString::Format(_("it is %zu bytes, more than the %zu accepted"), profile.size(),
                                   kMaxProfileBytes);
        return nullptr;
    }
    if (profile.size() < 132) {
        problem = wxString::Format(_("it is %zu bytes, too short for a profile"), profile.size());
        return nullptr;
    }
    const Byte* p = reinterpret_cast<const Byte*>(profile.data());
    // The header's profile size field; a longer buffer is accepted and cut down to it below, a
    // shorter one is refused.
    const std::uint32_t declared = Be32(p);
    if (declared > profile.size()) {
        problem = wxString::Format(_("it claims %u bytes but holds %zu"), declared, profile.size());
        return nullptr;
    }
    // In the ICC header, offset 36 holds the file signature, 16 the data colour space and 12 the
    // device class.
    if (declared < 132 || std::memcmp(p + 36, "acsp", 4) != 0) {
        problem = _("it is not an ICC profile");
        return nullptr;
    }
    if (std::memcmp(p + 16, "RGB ", 4) != 0) {
        problem = wxString::Format(_("it describes %s colours, not RGB"), Signature(p + 16));
        return nullptr;
    }
    if (std::memcmp(p + 12, "mntr", 4) != 0 && std::memcmp(p + 12, "scnr", 4) != 0 &&
        std::memcmp(p + 12, "spac", 4) != 0) {
        problem = wxString::Format(
            _("it is a '%s' profile, not a display, input or colour-space "
            "profile"),
            Signature(p + 12));
        return nullptr;
    }
    profile.resize(declared);  // JPEG chains may pad the last segment
    if (!lcms.Context() || !lcms.Srgb()) {
        problem = _("LittleCMS is not available");
        return nullptr;
    }
    ProfilePtr source(cmsOpenProfileFromMemTHR(lcms.Context(), profile.data(),
                                               static_cast<cmsUInt32Number>(profile.size())));
    if (!source) {
        problem = wxString::Format(_("LittleCMS cannot read it: %s"), lcms.Said(wxTRANSLATE("damaged")));
        return nullptr;
    }
    // Both sides are 8-bit RGB, matching the three bytes per pixel that ConvertToSrgb passes in.
    TransformPtr transform(cmsCreateTransformTHR(
        lcms.Context(), source.get(), TYPE_RGB_8, lcms.Srgb(), TYPE_RGB_8, INTENT_PERCEPTUAL,
        cmsFLAGS_BLACKPOINTCOMPENSATION |
            (forPixels ? 0 : cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE)));
    if (!transform) problem = wxString::Format(_("LittleCMS cannot convert from it: %s"), lcms.Said(wxTRANSLATE("damaged")));
    return transform;
}

}  // namespace

void DropProfile(SourceMetadata& meta, const wxString& why, wxArrayString& warnings) {
    meta.iccProfile.clear();
    warnings.Add(wxString::Format(_("the embedded colour profile is unusable (%s); it is left out"), why));
}

// Taken by value because ProfileTransform may trim it; the transform is freed at once, and the
// trimmed bytes are what is kept.
void TakeProfile(std::string profile, SourceMetadata& meta, wxArrayString& warnings) {
    Lcms lcms;
    wxString problem;
    if (!ProfileTransform(lcms, profile, false, problem))
        return DropProfile(meta, problem, warnings);
    meta.iccProfile = std::move(profile);
}

}  // namespace metadata_io

using namespace metadata_io;

bool ConvertToSrgb(wxImage& image, const std::string& iccProfile, wxArrayString& warnings) {
    if (iccProfile.empty()) return true;
    if (!image.IsOk()) {
        warnings.Add(_("cannot convert the colours to sRGB: the image is not valid"));
        return false;
    }
    Lcms lcms;
    // A copy, since ProfileTransform trims the string it is given.
    std::string profile = iccProfile;
    wxString problem;
    // Declared after lcms, so it is deleted before the context it was created in.
    const TransformPtr transform = ProfileTransform(lcms, profile, true, problem);
    if (!transform) {
        warnings.Add(wxString::Format(_("the embedded colour profile is unusable (%s); the colours are left as they are"), problem));
        return false;
    }
    // wxImage data holds width times three bytes per row with no padding, so row y starts at y
    // times rowBytes; each row is converted into the scratch row and copied back.
    const int width = image.GetWidth(), height = image.GetHeight();
    unsigned char* pixels = image.GetData();
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    std::vector<unsigned char> row(rowBytes);
    for (int y = 0; y < height; ++y) {
        unsigned char* line = pixels + rowBytes * static_cast<std::size_t>(y);
        cmsDoTransform(transform.get(), line, row.data(), static_cast<cmsUInt32Number>(width));
        std::memcpy(line, row.data(), rowBytes);
    }
    return true;
}

}  // namespace mivora

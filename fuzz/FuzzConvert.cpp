// libFuzzer target: one conversion from bytes in memory, as a batch runs it.
//
// The bytes go through the metadata reader and writer (ReadSourceMetadata,
// AttachMetadata), then LoadImageChecked (every registered loader, each
// behind its header check), then every colour option, a small nearest-neighbour
// scale and every encoder the toolkit has, all in memory; a JPEG is also
// decoded at a reduced size, as smooth thumbnails decode it; an animated GIF
// or WebP is read frame by frame and written as both animated formats. Our own code is
// built with AddressSanitizer and UndefinedBehaviorSanitizer; the toolkit is
// the system's (not instrumented), so a fault inside it shows as a crash
// rather than a sanitizer report. Toolkit assertion failures are not
// findings (a conversion turns them into a per-file error); each distinct one
// is printed once so that a run's log lists them.
//
// MIVORA_FUZZ_FORMAT=FAMILY keeps only the decoders of one family (the names
// of the dictionaries in fuzz/dict: png, jpeg, gif, bmp, ico (ICO, CUR and
// ANI), tiff, tga, pcx, pnm, iff, xpm), so that a run spends all its time on
// one format; every input still goes through LoadImageChecked, as in a batch.
// MIVORA_FUZZ_FORMAT=metadata runs the metadata reader and writer alone;
// MIVORA_FUZZ_FORMAT=settings the reader of the window's settings file
// alone, where a toolkit assertion is a finding too (in the window it would
// be a message box at start-up).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "formats/Animation.h"
#include "formats/JxlFormat.h"
#include "formats/ModernFormats.h"
#include "pipeline/Converter.h"
#include "pixels/ImageFilters.h"
#include "formats/ImageHeader.h"
#include "support/Locale.h"
#include "settings/Options.h"
#include "metadata/PhotoMetadata.h"
#include "settings/SavedSettings.h"

namespace {

void ReportAssertOnce(const wxString& file, int line, const wxString& func, const wxString& cond,
                      const wxString& msg) {
    static std::set<std::string> seen;
    const std::string key = (file + ":" + wxString::Format("%d", line)).utf8_string();
    if (!seen.insert(key).second) return;
    std::fprintf(stderr, "toolkit assertion (not a finding): %s:%d in %s: %s %s\n",
                 file.utf8_str().data(), line, func.utf8_str().data(), cond.utf8_str().data(),
                 msg.utf8_str().data());
}

// The encoders: every handler that can save, by extension.
const char* const kEncoders[] = {"png", "jpg", "bmp", "tif", "gif", "pcx",
                                 "pnm", "xpm", "ico", "cur", "tga", "webp", "avif",
                                 "jxl"};

struct Family {
    const char* name;
    std::vector<wxBitmapType> types;
};

const Family kFamilies[] = {
    {"png", {wxBITMAP_TYPE_PNG}},
    {"jpeg", {wxBITMAP_TYPE_JPEG}},
    {"gif", {wxBITMAP_TYPE_GIF}},
    {"bmp", {wxBITMAP_TYPE_BMP}},
    {"ico", {wxBITMAP_TYPE_ICO, wxBITMAP_TYPE_CUR, wxBITMAP_TYPE_ANI}},
    {"tiff", {wxBITMAP_TYPE_TIFF}},
    {"tga", {wxBITMAP_TYPE_TGA}},
    {"pcx", {wxBITMAP_TYPE_PCX}},
    {"pnm", {wxBITMAP_TYPE_PNM}},
    {"iff", {wxBITMAP_TYPE_IFF}},
    {"xpm", {wxBITMAP_TYPE_XPM}},
    {"webp", {mivora::kBitmapTypeWebp}},
    {"heif", {mivora::kBitmapTypeHeif, mivora::kBitmapTypeAvif}},
    {"jxl", {mivora::kBitmapTypeJxl}},
};

// MIVORA_FUZZ_FORMAT=metadata: only the metadata reader and writer run.
bool g_metadataOnly = false;
// MIVORA_FUZZ_FORMAT=settings: only the settings file's reader runs.
bool g_settingsOnly = false;

void AbortOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                   const wxString& msg) {
    std::fprintf(stderr, "toolkit assertion reading settings: %s:%d in %s: %s %s\n",
                 file.utf8_str().data(), line, func.utf8_str().data(), cond.utf8_str().data(),
                 msg.utf8_str().data());
    std::abort();
}

// Removes every decoder outside the family named by MIVORA_FUZZ_FORMAT.
void KeepOnlyTheChosenFamily() {
    const char* chosen = std::getenv("MIVORA_FUZZ_FORMAT");
    if (!chosen || !*chosen) return;
    if (std::strcmp(chosen, "metadata") == 0) {
        g_metadataOnly = true;
        std::fprintf(stderr, "fuzz_convert: metadata only\n");
        return;
    }
    if (std::strcmp(chosen, "settings") == 0) {
        g_settingsOnly = true;
        std::fprintf(stderr, "fuzz_convert: settings file only\n");
        return;
    }
    const Family* family = nullptr;
    for (const Family& f : kFamilies)
        if (std::strcmp(f.name, chosen) == 0) family = &f;
    if (!family) {
        std::fprintf(stderr, "fuzz_convert: MIVORA_FUZZ_FORMAT=%s is no format family\n", chosen);
        std::exit(2);
    }
    std::vector<wxString> others;
    for (wxList::compatibility_iterator node = wxImage::GetHandlers().GetFirst(); node;
         node = node->GetNext()) {
        const auto* handler = static_cast<wxImageHandler*>(node->GetData());
        bool kept = false;
        for (wxBitmapType type : family->types) kept = kept || handler->GetType() == type;
        if (!kept) others.push_back(handler->GetName());
    }
    for (const wxString& name : others) wxImage::RemoveHandler(name);
    std::fprintf(stderr, "fuzz_convert: decoding %s only\n", chosen);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mivora::EnsureUtf8Locale();
    static wxInitializer init;
    if (!init.IsOk()) return 1;
    mivora::InitImageHandlers();
    KeepOnlyTheChosenFamily();
    wxSetAssertHandler(g_settingsOnly ? AbortOnAssert : ReportAssertOnce);
    wxLog::EnableLogging(false);
    return 0;
}

// A 3 x 2 picture as the toolkit's saver for `type` writes it.
std::string Tiny(wxBitmapType type) {
    wxMemoryOutputStream out;
    wxImage(3, 2).SaveFile(out, type);
    std::string bytes(static_cast<std::size_t>(out.GetLength()), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

// The metadata of the input, read as a conversion reads it (with the EXIF,
// XMP and IPTC blocks), then attached to a small file of each format that
// holds it: the container walks, exiv2's block parsers and writers, and
// LittleCMS's profile parser all see every input.
void FuzzMetadata(const std::uint8_t* data, std::size_t size) {
    wxArrayString warnings;
    const mivora::SourceMetadata metadata = mivora::ReadSourceMetadata(data, size, true, warnings);
    const wxBitmapType types[] = {wxBITMAP_TYPE_JPEG, wxBITMAP_TYPE_PNG, wxBITMAP_TYPE_TIFF};
    static const std::string encoded[] = {Tiny(types[0]), Tiny(types[1]), Tiny(types[2])};
    // One format per input, chosen by its length, so that each input pays
    // for one rewrite.
    const std::size_t which = size % 3;
    std::string file = encoded[which];
    mivora::AttachOptions options;
    options.blocks = true;
    options.turned = size % 2 == 0;
    mivora::AttachMetadata(file, types[which], metadata, options, warnings);
    if (!metadata.iccProfile.empty()) {
        wxImage pixels(2, 2);
        mivora::ConvertToSrgb(pixels, metadata.iccProfile, warnings);
    }
}

// An animated GIF or WebP read frame by frame under small limits, every
// frame scaled down and written again as both animated formats: the
// compositing, the palettes and the muxer see every input that animates.
void FuzzAnimation(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (!mivora::MayAnimate(bytes)) return;
    mivora::AnimationLimits limits;
    limits.maxFrames = 64;
    limits.maxTotalPixels = 256 * 256 * 8;
    wxString problem;
    auto reader = mivora::OpenAnimation(bytes, limits, size % 2 == 0, problem);
    if (!reader) return;
    mivora::AnimationWriteOptions options;
    options.width = 1 + reader->Info().width % 7;
    options.height = 1 + reader->Info().height % 5;
    options.plays = reader->Info().plays;
    options.lossless = size % 3 == 0;
    options.quality = static_cast<int>(size % 101);
    auto gif = mivora::MakeGifAnimationWriter(options);
    auto webp = mivora::MakeWebpAnimationWriter(options);
    mivora::AnimationFrame frame;
    wxString error;
    bool added = false;
    for (int pass = 0; pass < 2; ++pass) {
        while (reader->Next(frame)) {
            const wxImage scaled = frame.image.Scale(options.width, options.height);
            gif->Add(scaled, frame.delayMs, error);
            webp->Add(scaled, frame.delayMs, error);
            added = true;
        }
        // A second pass, as a trim over the frames' union reads them twice.
        if (pass == 0 && !reader->Rewind()) break;
    }
    if (!added) return;
    wxMemoryOutputStream out;
    gif->Finish(out, error);
    webp->Finish(out, error);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (g_settingsOnly) {
        // The settings file's reader, and the presets', which is the same
        // with its reasons.
        mivora::RunSettings settings;
        wxString problem;
        mivora::SettingsFromTextChecked(std::string(reinterpret_cast<const char*>(data), size),
                                        settings, problem);
        return 0;
    }
    FuzzMetadata(data, size);
    if (g_metadataOnly) return 0;
    FuzzAnimation(data, size);
    wxMemoryInputStream stream(data, size);
    wxImage image;
    wxArrayString reasons;
    // A small area cap keeps every input quick; the header checks are the
    // same as in production. Damage is allowed, so that what a damaged file
    // decodes to (mended GIF copies, undecoded pixels filled) is converted
    // too.
    if (!mivora::LoadImageChecked(stream, wxString(), image, reasons, nullptr, 256 * 256, {},
                                  true))
        return 0;

    // A JPEG is decoded once more at a reduced size, as a smooth thumbnail
    // asks for it: libjpeg's scaled inverse DCTs (1/2, 1/4, 1/8, chosen by
    // the input's last byte) see every JPEG input too.
    if (size > 2 && data[0] == 0xFF && data[1] == 0xD8) {
        wxMemoryInputStream again(data, size);
        wxImage reduced;
        wxArrayString ignored;
        const int scale = 2 << (data[size - 1] % 3);
        mivora::LoadImageChecked(again, wxString(), reduced, ignored, nullptr, 256 * 256,
                                 [scale](long long width, long long height) {
                                     return mivora::TargetSize{width / scale, height / scale};
                                 });
    }

    static const ImageFilters filters;
    mivora::ConversionPlan plan;
    plan.resize.rule = mivora::SizeRule::Exact;
    plan.resize.width = 1 + (size > 0 ? data[0] % 9 : 0);
    plan.resize.height = 1 + (size > 0 ? data[size - 1] % 7 : 0);
    // Encoder settings on every other input.
    if (size % 2) {
        plan.encode.encoders.Set("jpegQuality", 1 + data[0] % 100);
        plan.encode.encoders.Set("pngLevel", data[0] % 10);
    }
    // Every colour option, each through one encoder; which one shifts with
    // the input, so that the corpus as a whole meets every pairing without
    // each input paying for 77 encodings.
    const std::size_t encoders = sizeof kEncoders / sizeof kEncoders[0];
    const std::size_t first = size > 1 ? data[1] : 0;
    for (int option = 0; option < static_cast<int>(mivora::kColorCount); ++option) {
        plan.colorIndex = option;
        // Every filter, and every size rule with the steps that cut and
        // extend around it (crop, trim, aspect, gravity, sharpening) in
        // turn, so that the corpus as a whole meets each of them.
        const std::size_t turn = first + static_cast<std::size_t>(option);
        plan.resize.filter = static_cast<mivora::ResizeFilter>(turn % 6);
        plan.resize.rule = static_cast<mivora::SizeRule>(turn % (mivora::kLastSizeRule + 1));
        mivora::Framing& framing = plan.resize.framing;
        framing = mivora::Framing();
        framing.gravity = static_cast<mivora::Gravity>(turn % (mivora::kLastGravity + 1));
        framing.background = turn % 2 ? 0x20406080u : 0xffffffffu;
        if (turn % 3 == 0) framing.crop = {data[0] % 5, static_cast<int>(size % 7), 1 + data[0] % 9, 3};
        if (turn % 4 == 1) framing.trim = data[0] % 40;
        if (turn % 5 == 2) framing.aspectWidth = 1 + data[0] % 4, framing.aspectHeight = 3;
        if (turn % 2) framing.sharpen = 50;
        plan.outName = wxString("fuzz.") + kEncoders[(first + option) % encoders];
        mivora::FileResult result;
        wxMemoryOutputStream encoded;
        mivora::RenderImageToMemory(image, plan, filters, result, encoded);
    }
    return 0;
}

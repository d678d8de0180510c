/*
 * Converts one source into one output file in three stages: checks that need no decoding, a render
 * into memory, then an atomic commit. ProtectedPaths keys every source by device and inode and by
 * canonical path, so an output that resolves to a source is skipped instead of written. Render
 * wraps loading and the later steps in a log capture and an assertion count, so toolkit messages
 * and internal-check failures land in the file's result. RenderLoaded runs the steps after load in
 * a fixed order and stops after resize when pixels are wanted. ConvertFile builds the plan, and
 * ConvertPlan checks, renders and writes.
 */
#include "Converter.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/intl.h>
#include <wx/buffer.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/stream.h>
#include <wx/wfstream.h>

#include "AssertHandler.h"
#include "AtomicWrite.h"
#include "ConversionSteps.h"
#include "PhotoMetadata.h"
#include "FileNames.h"
#include "ImageFilters.h"
#include "ImageHeader.h"
#include "LogCapture.h"
#include "TargetSize.h"

namespace mivora {

namespace {

// The canonical form of an existing path, in bytes; empty when it cannot be
// resolved.
std::string Resolved(const wxString& path) {
    std::string name;
    // A path that cannot be turned into file-system bytes has no canonical form.
    if (!FileNameBytes(path, name)) return std::string();
    // With a null buffer realpath allocates the result, which is copied and then released with
    // std::free.
    char* resolved = realpath(name.c_str(), nullptr);
    if (!resolved) return std::string();
    std::string result(resolved);
    std::free(resolved);
    return result;
}

// Device and inode identify one file under any of its names; false when stat fails, including for
// a missing file.
bool FileId(const wxString& path, std::pair<dev_t, ino_t>& id) {
    std::string name;
    struct stat info;
    if (!FileNameBytes(path, name) || stat(name.c_str(), &info) != 0) return false;
    id = {info.st_dev, info.st_ino};
    return true;
}

// Marks the result failed and appends the reason; the false return lets a step end with it.
bool Fail(FileResult& result, const wxString& reason) {
    result.status = FileResult::Status::Failed;
    result.messages.Add(reason);
    return false;
}

// The most bytes a file name may have in `folder`'s file system.
long NameMax(const wxString& folder) {
    std::string name;
    long max = -1;
    // pathconf gives -1 when there is no limit or on error, and then the compile-time NAME_MAX is
    // used.
    if (FileNameBytes(folder, name)) max = pathconf(name.c_str(), _PC_NAME_MAX);
    return max > 0 ? max : NAME_MAX;
}

}  // namespace

ProtectedPaths::ProtectedPaths(const wxArrayString& sources) {
    for (const wxString& source : sources) Add(source);
}

void ProtectedPaths::Add(const wxString& source) {
    std::pair<dev_t, ino_t> id;
    // Both keys are recorded, so an output can match a source by identity or by canonical path; a
    // source that does not exist records neither.
    if (FileId(source, id)) m_byId.emplace(id, source);
    const std::string resolved = Resolved(source);
    if (!resolved.empty()) m_byResolvedPath.emplace(resolved, source);
}

wxString ProtectedPaths::Find(const wxString& outputPath) const {
    // Only an existing file can be lost; stat() follows a symbolic link, so a
    // link to a source counts as that source.
    std::pair<dev_t, ino_t> id;
    if (!FileId(outputPath, id)) return wxString();
    const auto byId = m_byId.find(id);
    if (byId != m_byId.end()) return byId->second;
    // The identity check missed, so the canonical path of the existing output is compared as well.
    const auto byPath = m_byResolvedPath.find(Resolved(outputPath));
    return byPath != m_byResolvedPath.end() ? byPath->second : wxString();
}

wxString OutputPath(const RunSettings& settings, const wxString& outName) {
    // Always joined with one slash: "out" and "a.png" give "out/a.png".
    return settings.outFolder + "/" + outName;
}

bool FlattensTransparency(wxBitmapType type) {
    // These four savers are treated as unable to keep transparency, so FlattenStep composites onto
    // white for them.
    return type == wxBITMAP_TYPE_JPEG || type == wxBITMAP_TYPE_BMP || type == wxBITMAP_TYPE_PCX ||
           type == wxBITMAP_TYPE_PNM;
}

void FlattenOntoWhite(wxImage& image) {
    if (!image.IsOk()) return;
    unsigned char* rgb = image.GetData();
    const long long pixels = static_cast<long long>(image.GetWidth()) * image.GetHeight();
    if (image.HasAlpha()) {
        const unsigned char* alpha = image.GetAlpha();
        for (long long i = 0; i < pixels; ++i) {
            const unsigned a = alpha[i];
            // A fully opaque pixel keeps its colour.
            if (a == 255) continue;
            for (int c = 0; c < 3; ++c) {
                unsigned char& v = rgb[3 * i + c];
                // Blends onto white with rounding: v = 0, a = 128 gives (0 + 32385 + 127) / 255 =
                // 127; a = 0 gives 255 for any v.
                v = static_cast<unsigned char>((v * a + 255u * (255u - a) + 127u) / 255u);
            }
        }
        // The alpha plane is dropped once its effect is in the RGB values.
        image.ClearAlpha();
    }
    if (image.HasMask()) {
        const unsigned char r = image.GetMaskRed(), g = image.GetMaskGreen(),
                            b = image.GetMaskBlue();
        for (long long i = 0; i < pixels; ++i) {
            unsigned char* p = rgb + 3 * i;
            // Pixels of the mask colour were transparent and become white; the mask is then
            // removed.
            if (p[0] == r && p[1] == g && p[2] == b) p[0] = p[1] = p[2] = 255;
        }
        image.SetMask(false);
    }
}

namespace {

// The steps after load, to encoded bytes (`encoded`) or to pixels (`pixels`).
bool RenderLoaded(wxImage image, const ConversionPlan& plan, const ImageFilters& filters,
                  FileResult& result, wxMemoryOutputStream* encoded, wxImage* pixels,
                  const SourceMetadata& metadata) {
    // The size limit is checked before a target is computed from the size.
    if (!SourceSizeStep(image, result)) return false;
    if (plan.autoOrient) OrientStep(image, metadata.orientation, result);
    // Uses the source size that the load step wrote into the result.
    const TargetSize target = PlanTarget(plan, result.srcWidth, result.srcHeight);
    if (!TargetStep(target, result)) return false;
    wxImageHandler* encoder = nullptr;
    // A saver is chosen only when bytes are wanted, and before the colour step, so a missing saver
    // fails before any pixel work.
    if (encoded && !(encoder = EncoderStep(plan.outName, result))) return false;
    if (!ColourStep(image, plan.colorIndex, filters, result)) return false;
    if (!ResizeStep(image, target, plan.resize.filter, result)) return false;
    // A preview gets the resized pixels, skipping colour-space, flatten, embed and encode.
    if (pixels) {
        *pixels = std::move(image);
        return true;
    }
    // Its result is passed on as `converted` to the embed and metadata steps.
    const bool converted = SrgbStep(image, plan, metadata, encoder->GetType(), result);
    FlattenStep(image, encoder->GetType());
    const EmbeddedMetadata embed =
        EmbedStep(image, encoder->GetType(), plan, metadata, converted, result);
    if (!EncodeStep(image, *encoder, plan.encode, *encoded, result, embed)) return false;
    // Runs on the encoded bytes, after encoding.
    MetadataStep(*encoded, encoder->GetType(), plan, metadata, converted, result);
    return true;
}

bool Render(const ConversionPlan& plan, const ImageFilters& filters, FileResult& result,
            wxMemoryOutputStream* encoded, wxImage* pixels) {
    // Sizes are reset so a file that fails early reports zeros, not another file's sizes.
    result.srcWidth = result.srcHeight = 0;
    result.dstWidth = result.dstHeight = 0;
    const unsigned long assertionsBefore = AssertionFailureCount();
    // Everything the toolkit logs on the way, assertion failures included,
    // belongs to this file.
    wxArrayString log;
    bool ok;
    {
        // The capture covers only this scope; its lines are appended after the steps' own
        // messages.
        LogCapture capture(log);
        wxImage source;
        SourceMetadata metadata;
        // A load failure returns here; the captured lines reach LoadStep as its logSoFar argument.
        if (!LoadStep(plan.sourcePath, source, result, log, &metadata, plan.keepMetadata, &plan))
            return false;
        ok = RenderLoaded(std::move(source), plan, filters, result, encoded, pixels, metadata);
    }
    for (const wxString& message : log) result.messages.Add(message);
    // A run that succeeded but tripped a toolkit assertion becomes a failure, with that message
    // first and any pixels discarded.
    if (ok && AssertionFailureCount() != assertionsBefore) {
        result.messages.Insert(_("the image toolkit failed an internal check while converting "
                                 "this file"),
                               0);
        result.status = FileResult::Status::Failed;
        if (pixels) *pixels = wxImage();
        return false;
    }
    return ok;
}

}  // namespace

bool RenderImageToMemory(wxImage source, const ConversionPlan& plan, const ImageFilters& filters,
                         FileResult& result, wxMemoryOutputStream& encoded,
                         const SourceMetadata& metadata) {
    return RenderLoaded(std::move(source), plan, filters, result, &encoded, nullptr, metadata);
}

bool RenderToMemory(const ConversionPlan& plan, const ImageFilters& filters, FileResult& result,
                    wxMemoryOutputStream& encoded) {
    return Render(plan, filters, result, &encoded, nullptr);
}

bool RenderPixels(const ConversionPlan& plan, const ImageFilters& filters, FileResult& result,
                  wxImage& pixels) {
    return Render(plan, filters, result, nullptr, &pixels);
}

bool SettledWithoutConverting(FileResult& result, const ProtectedPaths& sources) {
    // An empty name means the output name could not be formed; the file fails without being
    // opened.
    if (result.outName.empty()) {
        Fail(result, _("no output file name (unknown affix position)"));
        return true;
    }

    // Checked before any decoding, so an output that is a source is skipped, not failed.
    const wxString source = sources.Find(result.outputPath);
    if (!source.empty()) {
        result.status = FileResult::Status::Skipped;
        result.messages.Add(wxString::Format(
            _("not written: '%s' is the source file '%s', which is never replaced"),
            DisplayFileName(result.outputPath), DisplayFileName(source)));
        return true;
    }

    // A name the file system cannot hold is refused before the work is done
    // (the rename at the end would fail with "File name too long").
    const wxString folder = FolderOf(result.outputPath);
    std::string nameBytes;
    // Only the last component of the output path is measured against the limit.
    if (!FileNameBytes(result.outputPath.AfterLast('/'), nameBytes)) {
        Fail(result, wxString::Format(_("'%s' cannot be a file name"), DisplayFileName(result.outName)));
        return true;
    }
    const long nameMax = NameMax(folder);
    // A 300-byte name where the limit is 255 fails here.
    if (static_cast<long>(nameBytes.size()) > nameMax) {
        Fail(result, wxString::Format(_("the output name '%s' is %zu bytes long; the file system "
                                        "allows at most %ld"),
                                      DisplayFileName(result.outName), nameBytes.size(), nameMax));
        return true;
    }
    // false tells the caller to go on and convert.
    return false;
}

FileResult ConvertPlan(const ConversionPlan& plan, const RunSettings& settings,
                       const ImageFilters& filters, const ProtectedPaths& sources) {
    FileResult result;
    result.sourcePath = plan.sourcePath;
    result.outName = plan.outName;
    result.outputPath = OutputPath(settings, plan.outName);
    // The result already carries its Failed or Skipped status and reason.
    if (SettledWithoutConverting(result, sources)) return result;

    wxMemoryOutputStream encoded;
    if (!RenderToMemory(plan, filters, result, encoded)) return result;

    // commit
    wxString error;
    const wxStreamBuffer* buffer = encoded.GetOutputStreamBuffer();
    // The buffer's start and the stream's length cover all of the encoded bytes.
    if (!WriteFileAtomically(result.outputPath, buffer->GetBufferStart(),
                             static_cast<std::size_t>(encoded.GetLength()), error)) {
        Fail(result, error);
        return result;
    }
    // Written is set only after the atomic write has succeeded.
    result.status = FileResult::Status::Written;
    return result;
}

FileResult ConvertFile(const wxString& sourcePath, const wxString& outName,
                       const RunSettings& settings, ScaleMode mode, const ImageFilters& filters,
                       const ProtectedPaths& sources) {
    return ConvertPlan(PlanForFile(settings, mode, sourcePath, outName), settings, filters,
                       sources);
}

}  // namespace mivora

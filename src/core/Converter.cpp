#include "Converter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

#include <wx/image.h>
#include <wx/mstream.h>

#include "AtomicWrite.h"
#include "ColorOptions.h"
#include "ImageFilters.h"
#include "LogCapture.h"
#include "TargetSize.h"

namespace mivora {

namespace {

// The canonical form of an existing path, in the file-name encoding; empty
// when it cannot be resolved.
std::string Resolved(const wxString& path) {
    const wxCharBuffer name = path.fn_str();
    if (!name.data() || !*name.data()) return std::string();
    char* resolved = realpath(name.data(), nullptr);
    if (!resolved) return std::string();
    std::string result(resolved);
    std::free(resolved);
    return result;
}

bool FileId(const wxString& path, std::pair<dev_t, ino_t>& id) {
    const wxCharBuffer name = path.fn_str();
    struct stat info;
    if (!name.data() || !*name.data() || stat(name.data(), &info) != 0) return false;
    id = {info.st_dev, info.st_ino};
    return true;
}

// The size a PNG or JPEG file declares in its header, read without decoding.
// These are the formats in which a file of a few hundred bytes can claim a
// picture of gigabytes (a truncated JPEG of 16385 x 16385 makes the toolkit
// allocate and fill 800 MB); checking the claim first refuses such a file
// cheaply. Other formats are checked once decoded. False when the header
// says nothing usable.
bool DeclaredSize(const wxString& path, long long& width, long long& height) {
    const wxCharBuffer name = path.fn_str();
    if (!name.data() || !*name.data()) return false;
    std::FILE* file = std::fopen(name.data(), "rb");
    if (!file) return false;
    auto byte = [file]() { return std::fgetc(file); };
    auto be16 = [&]() {
        const int hi = byte(), lo = byte();
        return hi < 0 || lo < 0 ? -1L : static_cast<long>(hi) << 8 | lo;
    };
    auto be32 = [&]() {
        const long hi = be16(), lo = be16();
        return hi < 0 || lo < 0 ? -1LL : static_cast<long long>(hi) << 16 | lo;
    };
    bool found = false;
    unsigned char head[8] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (got == 8 && std::equal(head, head + 8, kPng)) {
        // Signature, then the IHDR chunk: length, "IHDR", width, height.
        if (be32() == 13 && byte() == 'I' && byte() == 'H' && byte() == 'D' && byte() == 'R') {
            width = be32();
            height = be32();
            found = width > 0 && height > 0;
        }
    } else if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
        // Walk the marker segments up to the first start-of-frame.
        std::fseek(file, 2, SEEK_SET);
        for (int segments = 0; segments < 4096 && !found; ++segments) {
            int marker = byte();
            if (marker != 0xFF) break;
            while (marker == 0xFF) marker = byte();
            if (marker < 0 || marker == 0xD9 || marker == 0xDA) break;  // end, or scan data
            if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;  // no length
            const long length = be16();
            if (length < 2) break;
            const bool startOfFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 &&
                                      marker != 0xC8 && marker != 0xCC;
            if (startOfFrame) {
                byte();  // sample precision
                height = be16();
                width = be16();
                found = width > 0 && height > 0;  // a height of 0 is given later (DNL)
                break;
            }
            if (std::fseek(file, length - 2, SEEK_CUR) != 0) break;
        }
    }
    std::fclose(file);
    return found;
}

bool Fail(FileResult& result, const wxString& reason, const wxArrayString& toolkitMessages = {}) {
    result.status = FileResult::Status::Failed;
    result.messages.Add(reason);
    for (const wxString& message : toolkitMessages) result.messages.Add(message);
    return false;
}

wxString SourceTooLarge(long long width, long long height) {
    return wxString::Format("the image is %lld x %lld, beyond the limit of %lld pixels "
                            "(16384 x 16384)",
                            width, height, kMaxImagePixels);
}

}  // namespace

ProtectedPaths::ProtectedPaths(const wxArrayString& sources) {
    for (const wxString& source : sources) Add(source);
}

void ProtectedPaths::Add(const wxString& source) {
    std::pair<dev_t, ino_t> id;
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
    const auto byPath = m_byResolvedPath.find(Resolved(outputPath));
    return byPath != m_byResolvedPath.end() ? byPath->second : wxString();
}

wxString OutputPath(const RunSettings& settings, const wxString& outName) {
    return settings.outFolder + "/" + outName;
}

bool RenderToMemory(FileResult& result, const RunSettings& settings, ScaleMode mode,
                    const ImageFilters& filters, wxMemoryOutputStream& encoded) {
    result.srcWidth = result.srcHeight = 0;
    result.dstWidth = result.dstHeight = 0;

    long long declaredWidth = 0, declaredHeight = 0;
    if (DeclaredSize(result.sourcePath, declaredWidth, declaredHeight) &&
        !WithinPixelLimit(declaredWidth, declaredHeight))
        return Fail(result, SourceTooLarge(declaredWidth, declaredHeight));

    wxImage source;
    {
        wxArrayString log;
        bool loaded;
        {
            LogCapture capture(log);
            loaded = source.LoadFile(result.sourcePath, wxBITMAP_TYPE_ANY);
        }
        if (!loaded || !source.IsOk()) return Fail(result, "cannot load the image", log);
        for (const wxString& message : log) result.messages.Add(message);  // warnings
    }
    result.srcWidth = source.GetWidth();
    result.srcHeight = source.GetHeight();
    if (!WithinPixelLimit(result.srcWidth, result.srcHeight))
        return Fail(result, SourceTooLarge(result.srcWidth, result.srcHeight));

    // The target comes from the source's own size, before the colour step:
    // a quarter turn is scaled to the unswapped width and height.
    const TargetSize target = ComputeTargetSize(result.srcWidth, result.srcHeight, settings, mode);
    result.dstWidth = target.width;
    result.dstHeight = target.height;
    const wxString sizeProblem = TargetSizeProblem(target);
    if (!sizeProblem.empty()) return Fail(result, sizeProblem);

    wxImage scaled;
    {
        const wxImage work = ApplyColorOption(source, settings.colorIndex, filters);
        source = wxImage();  // shared with `work` for option 0, freed otherwise
        if (!work.IsOk()) return Fail(result, "the colour option gave no image");
        scaled = work.Scale(static_cast<int>(target.width), static_cast<int>(target.height),
                            wxIMAGE_QUALITY_NEAREST);
    }
    if (!scaled.IsOk())
        return Fail(result, wxString::Format("cannot scale the image to %lld x %lld",
                                             target.width, target.height));

    // The saver is chosen by the name's extension, as saving to that path
    // would choose it, and runs with no options set: the toolkit's defaults.
    const wxString ext = result.outName.AfterLast('.').Lower();
    wxImageHandler* handler = wxImage::FindHandler(ext, wxBITMAP_TYPE_ANY);
    if (!handler)
        return Fail(result, wxString::Format("no image format has the extension '%s'", ext));
    wxArrayString log;
    bool saved;
    {
        LogCapture capture(log);
        saved = scaled.SaveFile(encoded, handler->GetType());
    }
    if (!saved || encoded.GetLength() <= 0)
        return Fail(result, wxString::Format("cannot encode the image as %s", handler->GetName()),
                    log);
    for (const wxString& message : log) result.messages.Add(message);
    return true;
}

FileResult ConvertFile(const wxString& sourcePath, const wxString& outName,
                       const RunSettings& settings, ScaleMode mode, const ImageFilters& filters,
                       const ProtectedPaths& sources) {
    FileResult result;
    result.sourcePath = sourcePath;
    result.outName = outName;
    result.outputPath = OutputPath(settings, outName);
    if (outName.empty()) {
        Fail(result, "no output file name (unknown affix position)");
        return result;
    }

    const wxString source = sources.Find(result.outputPath);
    if (!source.empty()) {
        result.status = FileResult::Status::Skipped;
        result.messages.Add(wxString::Format(
            "not written: '%s' is the source file '%s', which is never replaced",
            result.outputPath, source));
        return result;
    }

    wxMemoryOutputStream encoded;
    if (!RenderToMemory(result, settings, mode, filters, encoded)) return result;

    wxString error;
    const wxStreamBuffer* buffer = encoded.GetOutputStreamBuffer();
    if (!WriteFileAtomically(result.outputPath, buffer->GetBufferStart(),
                             static_cast<std::size_t>(encoded.GetLength()), error)) {
        Fail(result, error);
        return result;
    }
    result.status = FileResult::Status::Written;
    return result;
}

}  // namespace mivora

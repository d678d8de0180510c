#include "Converter.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/buffer.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/stream.h>
#include <wx/wfstream.h>

#include "AssertHandler.h"
#include "AtomicWrite.h"
#include "ColorOptions.h"
#include "FileNames.h"
#include "ImageFilters.h"
#include "ImageHeader.h"
#include "LogCapture.h"
#include "ScaleNearest.h"
#include "TargetSize.h"

namespace mivora {

namespace {

// The canonical form of an existing path, in bytes; empty when it cannot be
// resolved.
std::string Resolved(const wxString& path) {
    std::string name;
    if (!FileNameBytes(path, name)) return std::string();
    char* resolved = realpath(name.c_str(), nullptr);
    if (!resolved) return std::string();
    std::string result(resolved);
    std::free(resolved);
    return result;
}

bool FileId(const wxString& path, std::pair<dev_t, ino_t>& id) {
    std::string name;
    struct stat info;
    if (!FileNameBytes(path, name) || stat(name.c_str(), &info) != 0) return false;
    id = {info.st_dev, info.st_ino};
    return true;
}

bool Fail(FileResult& result, const wxString& reason, const wxArrayString& toolkitMessages = {}) {
    result.status = FileResult::Status::Failed;
    result.messages.Add(reason);
    for (const wxString& message : toolkitMessages) result.messages.Add(message);
    return false;
}

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

// Opens `path` for reading if, and only if, it is a regular file. stat()
// comes first, so a folder, FIFO or device is refused without being opened
// (opening a FIFO blocks until a writer appears, reading a device may never
// end); the descriptor's own fstat() confirms it, in case the name was
// replaced in between. -1 with a reason in `error` otherwise.
int OpenRegularFile(const wxString& path, wxString& error) {
    std::string name;
    if (!FileNameBytes(path, name)) {
        error = path.empty() ? wxString("no source file name")
                             : wxString::Format("'%s' cannot be a file name", DisplayFileName(path));
        return -1;
    }
    struct stat info;
    if (stat(name.c_str(), &info) != 0) {
        error = wxString::Format("cannot open '%s': %s", DisplayFileName(path),
                                 wxSysErrorMsgStr(errno));
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        error = wxString::Format("'%s' is %s, not an image file", DisplayFileName(path),
                                 KindOf(info.st_mode));
        return -1;
    }
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = wxString::Format("cannot open '%s': %s", DisplayFileName(path),
                                 wxSysErrorMsgStr(errno));
        return -1;
    }
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = wxString::Format("'%s' is %s, not an image file", DisplayFileName(path),
                                 KindOf(info.st_mode));
        close(fd);
        return -1;
    }
    return fd;
}

// The most bytes a file name may have in `folder`'s file system.
long NameMax(const wxString& folder) {
    std::string name;
    long max = -1;
    if (FileNameBytes(folder, name)) max = pathconf(name.c_str(), _PC_NAME_MAX);
    return max > 0 ? max : NAME_MAX;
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

bool FlattensTransparency(wxBitmapType type) {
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
            if (a == 255) continue;
            for (int c = 0; c < 3; ++c) {
                unsigned char& v = rgb[3 * i + c];
                v = static_cast<unsigned char>((v * a + 255u * (255u - a) + 127u) / 255u);
            }
        }
        image.ClearAlpha();
    }
    if (image.HasMask()) {
        const unsigned char r = image.GetMaskRed(), g = image.GetMaskGreen(),
                            b = image.GetMaskBlue();
        for (long long i = 0; i < pixels; ++i) {
            unsigned char* p = rgb + 3 * i;
            if (p[0] == r && p[1] == g && p[2] == b) p[0] = p[1] = p[2] = 255;
        }
        image.SetMask(false);
    }
}

bool RenderImageToMemory(wxImage source, FileResult& result, const RunSettings& settings,
                         ScaleMode mode, const ImageFilters& filters,
                         wxMemoryOutputStream& encoded) {
    result.srcWidth = source.GetWidth();
    result.srcHeight = source.GetHeight();
    const wxString sourceProblem = PixelLimitProblem(result.srcWidth, result.srcHeight);
    if (!sourceProblem.empty())
        return Fail(result, wxString::Format("the image is %d x %d, which ", result.srcWidth,
                                             result.srcHeight) +
                                sourceProblem);

    // The target comes from the source's own size, before the colour step:
    // a quarter turn is scaled to the unswapped width and height.
    const TargetSize target = ComputeTargetSize(result.srcWidth, result.srcHeight, settings, mode);
    result.dstWidth = target.width;
    result.dstHeight = target.height;
    const wxString sizeProblem = TargetSizeProblem(target);
    if (!sizeProblem.empty()) return Fail(result, sizeProblem);

    // The saver is chosen by the name's extension, as saving to that path
    // would choose it, and runs with no options set: the toolkit's defaults.
    const wxString ext = result.outName.AfterLast('.').Lower();
    wxImageHandler* handler = wxImage::FindHandler(ext, wxBITMAP_TYPE_ANY);
    if (!handler)
        return Fail(result, wxString::Format("no image format has the extension '%s'", ext));

    wxImage scaled;
    {
        const wxImage work = ApplyColorOption(source, settings.colorIndex, filters);
        source = wxImage();  // shared with `work` for option 0, freed otherwise
        if (!work.IsOk()) return Fail(result, "the colour option gave no image");
        scaled = ScaleNearest(work, static_cast<int>(target.width), static_cast<int>(target.height));
    }
    if (!scaled.IsOk())
        return Fail(result, wxString::Format("cannot scale the image to %lld x %lld",
                                             target.width, target.height));
    // A format without transparency would otherwise show whatever colour the
    // transparent pixels happen to hold (often black, or the mask colour).
    if (FlattensTransparency(handler->GetType())) FlattenOntoWhite(scaled);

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

bool RenderToMemory(FileResult& result, const RunSettings& settings, ScaleMode mode,
                    const ImageFilters& filters, wxMemoryOutputStream& encoded) {
    result.srcWidth = result.srcHeight = 0;
    result.dstWidth = result.dstHeight = 0;
    const unsigned long assertionsBefore = AssertionFailureCount();
    // Everything the toolkit logs on the way, assertion failures included,
    // belongs to this file.
    wxArrayString log;
    bool ok;
    {
        LogCapture capture(log);
        wxString error;
        const int fd = OpenRegularFile(result.sourcePath, error);
        if (fd < 0) return Fail(result, error);
        wxImage source;
        {
            wxFileInputStream file(fd);  // owns and closes fd
            wxBufferedInputStream stream(file);
            wxArrayString reasons;
            if (!LoadImageChecked(stream, result.sourcePath, source, reasons)) {
                for (const wxString& message : log) reasons.Add(message);
                return Fail(result, reasons[0],
                            wxArrayString(reasons.begin() + 1, reasons.end()));
            }
            for (const wxString& message : reasons) result.messages.Add(message);  // warnings
        }
        ok = RenderImageToMemory(std::move(source), result, settings, mode, filters, encoded);
    }
    for (const wxString& message : log) result.messages.Add(message);
    if (ok && AssertionFailureCount() != assertionsBefore) {
        result.messages.Insert("the image toolkit failed an internal check while converting "
                               "this file",
                               0);
        result.status = FileResult::Status::Failed;
        return false;
    }
    return ok;
}

bool SettledWithoutConverting(FileResult& result, const ProtectedPaths& sources) {
    if (result.outName.empty()) {
        Fail(result, "no output file name (unknown affix position)");
        return true;
    }

    const wxString source = sources.Find(result.outputPath);
    if (!source.empty()) {
        result.status = FileResult::Status::Skipped;
        result.messages.Add(wxString::Format(
            "not written: '%s' is the source file '%s', which is never replaced",
            DisplayFileName(result.outputPath), DisplayFileName(source)));
        return true;
    }

    // A name the file system cannot hold is refused before the work is done
    // (the rename at the end would fail with "File name too long").
    const int slash = result.outputPath.Find('/', true);
    const wxString folder = slash <= 0 ? wxString("/") : result.outputPath.Left(slash);
    std::string nameBytes;
    if (!FileNameBytes(result.outputPath.Mid(slash + 1), nameBytes)) {
        Fail(result, wxString::Format("'%s' cannot be a file name", DisplayFileName(result.outName)));
        return true;
    }
    const long nameMax = NameMax(folder);
    if (static_cast<long>(nameBytes.size()) > nameMax) {
        Fail(result, wxString::Format("the output name '%s' is %zu bytes long; the file system "
                                      "allows at most %ld",
                                      DisplayFileName(result.outName), nameBytes.size(), nameMax));
        return true;
    }
    return false;
}

FileResult ConvertFile(const wxString& sourcePath, const wxString& outName,
                       const RunSettings& settings, ScaleMode mode, const ImageFilters& filters,
                       const ProtectedPaths& sources) {
    FileResult result;
    result.sourcePath = sourcePath;
    result.outName = outName;
    result.outputPath = OutputPath(settings, outName);
    if (SettledWithoutConverting(result, sources)) return result;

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

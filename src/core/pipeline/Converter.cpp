#include "pipeline/Converter.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <tuple>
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

#include "support/AssertHandler.h"
#include "batch/AtomicWrite.h"
#include "pipeline/ConversionSteps.h"
#include "pipeline/StepList.h"
#include "metadata/PhotoMetadata.h"
#include "support/FileNames.h"
#include "pixels/ImageFilters.h"
#include "formats/ImageHeader.h"
#include "support/LogCapture.h"
#include "support/OutputCapture.h"
#include "pipeline/TargetSize.h"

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

// The most bytes a file name may have in `folder`'s file system.
long NameMax(const wxString& folder) {
    std::string name;
    long max = -1;
    if (FileNameBytes(folder, name)) max = pathconf(name.c_str(), _PC_NAME_MAX);
    return max > 0 ? max : NAME_MAX;
}

}  // namespace

namespace {

std::uint64_t PathHash(const std::string& resolved) {
    return static_cast<std::uint64_t>(std::hash<std::string>()(resolved));
}

}  // namespace

ProtectedPaths::ProtectedPaths(const wxArrayString& sources)
    : m_own(std::make_unique<SourceList>(sources)) {
    m_list = m_own.get();
    for (std::size_t i = 0; i < m_list->size(); ++i) Record(i);
    // Sorted once; stable, so that of two names of one file the first is found.
    std::stable_sort(m_byId.begin(), m_byId.end(), [](const ById& a, const ById& b) {
        return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
    });
    std::stable_sort(m_byPath.begin(), m_byPath.end(),
                     [](const ByPath& a, const ByPath& b) { return a.hash < b.hash; });
}

ProtectedPaths::ProtectedPaths(const SourceList& sources) : m_list(&sources) {
    m_byId.reserve(sources.size());
    m_byPath.reserve(sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) Record(i);
    std::stable_sort(m_byId.begin(), m_byId.end(), [](const ById& a, const ById& b) {
        return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
    });
    std::stable_sort(m_byPath.begin(), m_byPath.end(),
                     [](const ByPath& a, const ByPath& b) { return a.hash < b.hash; });
}

ProtectedPaths::~ProtectedPaths() = default;

void ProtectedPaths::Record(std::size_t index) {
    const std::string path = m_list->PathBytes(index);
    struct stat info;
    if (path.empty() || stat(path.c_str(), &info) != 0) return;
    m_byId.push_back({info.st_dev, info.st_ino, static_cast<std::uint32_t>(index)});
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return;
    m_byPath.push_back({PathHash(resolved), static_cast<std::uint32_t>(index)});
    std::free(resolved);
}

void ProtectedPaths::Add(const wxString& source) {
    if (!m_own) {
        // Recorded entries name sources by their index in the list, so a
        // list that is not ours is copied before it grows.
        m_own = std::make_unique<SourceList>();
        if (m_list)
            for (std::size_t i = 0; i < m_list->size(); ++i)
                m_own->AddBytes(m_list->PathBytes(i));
        m_list = m_own.get();
    }
    m_own->Add(source);
    const std::size_t idBefore = m_byId.size(), pathBefore = m_byPath.size();
    Record(m_own->size() - 1);
    // Kept sorted: the new entries go after any equal ones.
    if (m_byId.size() > idBefore) {
        const ById entry = m_byId.back();
        m_byId.pop_back();
        m_byId.insert(std::upper_bound(m_byId.begin(), m_byId.end(), entry,
                                       [](const ById& a, const ById& b) {
                                           return std::tie(a.device, a.inode) <
                                                  std::tie(b.device, b.inode);
                                       }),
                      entry);
    }
    if (m_byPath.size() > pathBefore) {
        const ByPath entry = m_byPath.back();
        m_byPath.pop_back();
        m_byPath.insert(std::upper_bound(m_byPath.begin(), m_byPath.end(), entry,
                                         [](const ByPath& a, const ByPath& b) {
                                             return a.hash < b.hash;
                                         }),
                        entry);
    }
}

wxString ProtectedPaths::Find(const wxString& outputPath) const {
    // Only an existing file can be lost; stat() follows a symbolic link, so a
    // link to a source counts as that source.
    std::pair<dev_t, ino_t> id;
    if (!m_list || !FileId(outputPath, id)) return wxString();
    const ById key{id.first, id.second, 0};
    const auto byId = std::lower_bound(m_byId.begin(), m_byId.end(), key,
                                       [](const ById& a, const ById& b) {
                                           return std::tie(a.device, a.inode) <
                                                  std::tie(b.device, b.inode);
                                       });
    if (byId != m_byId.end() && byId->device == id.first && byId->inode == id.second)
        return m_list->Path(byId->index);
    const std::string resolved = Resolved(outputPath);
    if (resolved.empty()) return wxString();
    const ByPath pathKey{PathHash(resolved), 0};
    for (auto it = std::lower_bound(m_byPath.begin(), m_byPath.end(), pathKey,
                                    [](const ByPath& a, const ByPath& b) { return a.hash < b.hash; });
         it != m_byPath.end() && it->hash == pathKey.hash; ++it) {
        const wxString source = m_list->Path(it->index);
        if (Resolved(source) == resolved) return source;
    }
    return wxString();
}

wxString OutputPath(const RunSettings& settings, const wxString& outName) {
    return settings.outFolder + "/" + outName;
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

namespace {

// The steps after load. The plan's output chooses where they end: a File
// plan's encoded bytes in `encoded`, a Pixels plan's picture in `pixels`
// (after the resize; nothing is encoded), an Encoded plan's bytes in
// `encoded` and their picture in `pixels`.
bool RenderLoaded(wxImage image, const ConversionPlan& plan, const ImageFilters& filters,
                  FileResult& result, wxMemoryOutputStream& encoded, wxImage& pixels,
                  const SourceMetadata& metadata) {
    StepState state(std::move(image), plan, metadata, filters, result, encoded);
    if (!RunStepsAfterLoad(state)) return false;
    if (plan.output == ConversionPlan::Output::Pixels) pixels = std::move(state.image);
    if (plan.output == ConversionPlan::Output::Encoded) {
        state.image = wxImage();  // freed before the bytes are decoded again
        ResultPictureStep(encoded, state.encoder->GetType(), plan, result, pixels);
    }
    return true;
}

// A Probe plan: the size the conversion would give, from the header alone,
// with the checks the conversion makes before it decodes.
bool ProbeLoaded(const ConversionPlan& plan, wxImage& source, SourceMetadata& metadata,
                 FileResult& result) {
    if (!ProbeStep(plan.sourcePath, source, result, metadata, plan.keepMetadata || plan.readDate,
                   plan.allowDamaged))
        return false;
    if (plan.readDate) result.dateTaken = wxString::FromUTF8(metadata.dateTaken);
    const wxString problem = PixelLimitProblem(result.srcWidth, result.srcHeight);
    if (!problem.empty())
        return Fail(result, wxString::Format(_("the image is %d x %d, which %s"), result.srcWidth,
                                             result.srcHeight, problem));
    if (plan.autoOrient && metadata.orientation >= 5 && metadata.orientation <= 8)
        std::swap(result.srcWidth, result.srcHeight);
    if (!TargetStep(PlanTarget(plan, result.srcWidth, result.srcHeight), result) ||
        EncoderStep(plan.outName, result) == nullptr)
        return false;
    result.status = FileResult::Status::Written;
    return true;
}

// The modification time the output keeps: the source's, or its date taken.
void KeptTimeStep(const ConversionPlan& plan, const SourceMetadata& metadata, FileResult& result) {
    long long taken = 0;
    if (plan.keepDates == KeepDates::Taken && ExifDateTaken(metadata.exif, taken)) {
        result.keepTime = true;
        result.keptSeconds = taken;
        result.keptNanoseconds = 0;
        return;
    }
    std::string name;
    struct stat info;
    if (!FileNameBytes(plan.sourcePath, name) || stat(name.c_str(), &info) != 0) return;
    result.keepTime = true;
    result.keptSeconds = static_cast<long long>(info.st_mtim.tv_sec);
    result.keptNanoseconds = info.st_mtim.tv_nsec;
}

// The toolkit failed an assertion during the conversion (counted since
// `before`): the file fails, whatever the steps returned.
bool ToolkitCheckFailed(unsigned long before, FileResult& result) {
    if (AssertionFailureCount() == before) return false;
    result.messages.Insert(_("the image toolkit failed an internal check while converting "
                             "this file"),
                           0);
    result.status = FileResult::Status::Failed;
    return true;
}

void AddAll(wxArrayString& to, const wxArrayString& lines) {
    for (const wxString& line : lines) to.Add(line);
}

}  // namespace

bool Render(const ConversionPlan& plan, const ImageFilters& filters, FileResult& result,
            wxMemoryOutputStream& encoded, wxImage& pixels) {
    // However the conversion ends, its reason and warnings say each message
    // once, for every front end.
    struct SayOnce {
        FileResult& result;
        ~SayOnce() { DropRepeatedMessages(result.messages); }
    } sayOnce{result};
    result.srcWidth = result.srcHeight = 0;
    result.dstWidth = result.dstHeight = 0;
    const unsigned long assertionsBefore = AssertionFailureCount();
    // Everything the toolkit logs on the way, assertion failures included,
    // and whatever a library prints on standard error, belongs to this file.
    wxArrayString log, printed;
    bool ok;
    {
        LogCapture capture(log);
        OutputCapture output;
        wxImage source;
        SourceMetadata metadata;
        if (plan.output == ConversionPlan::Output::Probe) {
            ok = ProbeLoaded(plan, source, metadata, result);
            output.Finish(printed);
            AddAll(result.messages, log);
            AddAll(result.messages, printed);
            return ok;
        }
        if (!LoadStep(plan.sourcePath, source, result, log, &metadata,
                      plan.keepMetadata || plan.readDate || plan.keepDates == KeepDates::Taken,
                      &plan, plan.allowDamaged)) {
            output.Finish(printed);
            AddAll(result.messages, printed);
            return false;
        }
        if (plan.readDate) result.dateTaken = wxString::FromUTF8(metadata.dateTaken);
        if (plan.output == ConversionPlan::Output::File && plan.keepDates != KeepDates::None)
            KeptTimeStep(plan, metadata, result);
        ok = RenderLoaded(std::move(source), plan, filters, result, encoded, pixels, metadata);
        output.Finish(printed);
    }
    AddAll(result.messages, log);
    AddAll(result.messages, printed);
    if (ok && ToolkitCheckFailed(assertionsBefore, result)) {
        pixels = wxImage();
        return false;
    }
    return ok;
}

bool RenderEach(const std::vector<ConversionPlan>& plans, const ImageFilters& filters,
                const std::function<bool(std::size_t, bool, FileResult&,
                                         std::unique_ptr<wxMemoryOutputStream>&)>& done) {
    if (plans.empty()) return true;
    FileResult loaded;
    wxArrayString loadLog, printed;
    wxImage source;
    SourceMetadata metadata;
    const ConversionPlan& first = plans.front();
    // The metadata blocks are read once for every plan that needs them: to
    // keep them, to name a file by its date taken or to give it that date.
    bool withBlocks = false;
    for (const ConversionPlan& plan : plans)
        withBlocks = withBlocks || plan.keepMetadata || plan.readDate ||
                     plan.keepDates == KeepDates::Taken;
    bool ok;
    {
        LogCapture capture(loadLog);
        OutputCapture output;
        ok = LoadStep(first.sourcePath, source, loaded, loadLog, &metadata, withBlocks,
                      plans.data(), first.allowDamaged, plans.size());
        output.Finish(printed);
    }
    for (std::size_t i = 0; i < plans.size(); ++i) {
        const ConversionPlan& plan = plans[i];
        FileResult result = loaded;
        result.sourcePath = plan.sourcePath;
        result.outName = plan.outName;
        auto encoded = std::make_unique<wxMemoryOutputStream>();
        bool rendered = false;
        if (ok) {
            ConversionPlan file = plan;
            file.output = ConversionPlan::Output::File;
            if (plan.readDate) result.dateTaken = wxString::FromUTF8(metadata.dateTaken);
            if (plan.keepDates != KeepDates::None) KeptTimeStep(plan, metadata, result);
            // A plan that does not keep the metadata is given none of it.
            SourceMetadata own = metadata;
            if (!plan.keepMetadata) own.exif = own.xmp = own.iptc = std::string();
            const unsigned long assertionsBefore = AssertionFailureCount();
            wxArrayString log, more;
            {
                LogCapture capture(log);
                OutputCapture output;
                wxImage unused;
                // The last one takes the picture itself; the others a copy,
                // since the steps change pixels in place.
                rendered = RenderLoaded(i + 1 < plans.size() ? source.Copy() : std::move(source),
                                        file, filters, result, *encoded, unused, own);
                output.Finish(more);
            }
            AddAll(result.messages, loadLog);
            AddAll(result.messages, printed);
            AddAll(result.messages, log);
            AddAll(result.messages, more);
            if (rendered && ToolkitCheckFailed(assertionsBefore, result)) rendered = false;
        } else {
            AddAll(result.messages, printed);
        }
        DropRepeatedMessages(result.messages);
        if (!done(i, rendered, result, encoded)) return false;
    }
    return true;
}

bool RenderImageToMemory(wxImage source, const ConversionPlan& plan, const ImageFilters& filters,
                         FileResult& result, wxMemoryOutputStream& encoded,
                         const SourceMetadata& metadata) {
    ConversionPlan file = plan;
    file.output = ConversionPlan::Output::File;
    wxImage unused;
    return RenderLoaded(std::move(source), file, filters, result, encoded, unused, metadata);
}

bool RenderToMemory(const ConversionPlan& plan, const ImageFilters& filters, FileResult& result,
                    wxMemoryOutputStream& encoded) {
    ConversionPlan file = plan;
    file.output = ConversionPlan::Output::File;
    wxImage unused;
    return Render(file, filters, result, encoded, unused);
}

bool RenderProbe(const ConversionPlan& plan, FileResult& result) {
    ConversionPlan probe = plan;
    probe.output = ConversionPlan::Output::Probe;
    const ImageFilters filters;
    wxMemoryOutputStream unused;
    wxImage none;
    return Render(probe, filters, result, unused, none);
}

bool RenderPixels(const ConversionPlan& plan, const ImageFilters& filters, FileResult& result,
                  wxImage& pixels) {
    ConversionPlan preview = plan;
    preview.output = ConversionPlan::Output::Pixels;
    wxMemoryOutputStream unused;
    return Render(preview, filters, result, unused, pixels);
}

bool SettledWithoutConverting(FileResult& result, const ProtectedPaths& sources) {
    if (result.outName.empty()) {
        Fail(result, _("no output file name (unknown affix position)"));
        return true;
    }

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
    if (!FileNameBytes(result.outputPath.AfterLast('/'), nameBytes)) {
        Fail(result, wxString::Format(_("'%s' cannot be a file name"), DisplayFileName(result.outName)));
        return true;
    }
    const long nameMax = NameMax(folder);
    if (static_cast<long>(nameBytes.size()) > nameMax) {
        Fail(result, wxString::Format(_("the output name '%s' is %zu bytes long; the file system "
                                        "allows at most %ld"),
                                      DisplayFileName(result.outName), nameBytes.size(), nameMax));
        return true;
    }
    return false;
}

void ApplyKeptTime(const std::string& pathBytes, FileResult& result) {
    if (!result.keepTime) return;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // the access time stays
    times[1].tv_sec = static_cast<time_t>(result.keptSeconds);
    times[1].tv_nsec = result.keptNanoseconds;
    if (utimensat(AT_FDCWD, pathBytes.c_str(), times, 0) != 0)
        result.messages.Add(wxString::Format(_("the output's modification time was not set: %s"),
                                             wxSysErrorMsgStr(errno)));
}

FileResult ConvertPlan(const ConversionPlan& plan, const RunSettings& settings,
                       const ImageFilters& filters, const ProtectedPaths& sources) {
    FileResult result;
    result.sourcePath = plan.sourcePath;
    result.outName = plan.outName;
    result.outputPath = OutputPath(settings, plan.outName);
    if (SettledWithoutConverting(result, sources)) return result;

    wxMemoryOutputStream encoded;
    if (!RenderToMemory(plan, filters, result, encoded)) return result;

    // commit
    wxString error;
    const wxStreamBuffer* buffer = encoded.GetOutputStreamBuffer();
    if (!WriteFileAtomically(result.outputPath, buffer->GetBufferStart(),
                             static_cast<std::size_t>(encoded.GetLength()), error)) {
        Fail(result, error);
        return result;
    }
    std::string outputBytes;
    if (FileNameBytes(result.outputPath, outputBytes)) ApplyKeptTime(outputBytes, result);
    result.status = FileResult::Status::Written;
    return result;
}

FileResult ConvertFile(const wxString& sourcePath, const wxString& outName,
                       const RunSettings& settings, SizeRule rule, const ImageFilters& filters,
                       const ProtectedPaths& sources) {
    return ConvertPlan(PlanForFile(settings, rule, sourcePath, outName), settings, filters,
                       sources);
}

}  // namespace mivora

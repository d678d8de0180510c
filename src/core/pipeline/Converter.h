// The conversion of one source image into one output file: load, target size,
// colour option, nearest-neighbour scaling, encoding and an all-or-nothing
// save. GUI-free; the desktop Build button, the command-line program and a
// worker process all run these same steps.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include <wx/arrstr.h>
#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/string.h>

#include "formats/FormatTable.h"
#include "pipeline/ConversionPlan.h"
#include "metadata/PhotoMetadata.h"
#include "settings/RunSettings.h"
#include "batch/SourceList.h"

class ImageFilters;
class wxMemoryOutputStream;

namespace mivora {

// What became of one source.
struct FileResult {
    enum class Status {
        Written,  // the output file exists with the converted image
        Failed,   // nothing written: unreadable source, impossible size, failed save ...
        Skipped,  // nothing written on purpose: the output would replace a source,
                  // or one that an earlier source of the batch wrote
        Kept,     // nothing written on purpose: the output exists and the run
                  // leaves existing outputs alone (RunSettings::skipExisting)
    };
    Status status = Status::Failed;
    wxString sourcePath;
    wxString outName;     // file name without the folder
    wxString outputPath;  // folder + "/" + outName
    int srcWidth = 0, srcHeight = 0;       // 0 x 0 when the source did not load
    long long dstWidth = 0, dstHeight = 0; // the target asked for, even if refused
    // Failed or Skipped: why, our own reason first, then the toolkit's log
    // messages recorded while loading or encoding. Written: any warnings the
    // toolkit gave on the way.
    wxArrayString messages;
};

// The source files of a batch, identified when the batch starts, so that no
// output replaces one of them (the same folder, affix "無し" and format would
// otherwise write "photo.png" over "photo.png", possibly before it was read).
// It keeps about 40 bytes a source beside the list itself.
class ProtectedPaths {
public:
    ProtectedPaths() = default;
    // A copy of `sources` is kept.
    explicit ProtectedPaths(const wxArrayString& sources);
    // `sources` is not copied: it must outlive this object and not change.
    explicit ProtectedPaths(const SourceList& sources);
    ProtectedPaths(const ProtectedPaths&) = delete;
    ProtectedPaths& operator=(const ProtectedPaths&) = delete;
    ProtectedPaths(ProtectedPaths&&) = default;
    ProtectedPaths& operator=(ProtectedPaths&&) = default;
    ~ProtectedPaths();

    // Records `source` by its resolved path and by its device and inode; a
    // path that does not exist is not recorded (there is nothing to lose).
    void Add(const wxString& source);
    // The source, as it was added, that writing `outputPath` would replace:
    // the output exists and is the same file (same device and inode, which
    // covers hard links) or resolves to the same path (symbolic links, "..",
    // doubled slashes). Empty when there is none.
    wxString Find(const wxString& outputPath) const;

private:
    struct ById {
        dev_t device;
        ino_t inode;
        std::uint32_t index;
    };
    struct ByPath {
        std::uint64_t hash;  // of the resolved path
        std::uint32_t index;
    };
    void Record(std::size_t index);

    const SourceList* m_list = nullptr;
    std::unique_ptr<SourceList> m_own;  // the list, when this object keeps it
    std::vector<ById> m_byId;           // sorted by device and inode, then index
    std::vector<ByPath> m_byPath;       // sorted by hash, then index
};

// Folder + "/" + name, as the file is saved (a trailing slash in the folder
// gives "//", which the file system reads as one).
wxString OutputPath(const RunSettings& settings, const wxString& outName);

// load -> colour -> resize -> flatten -> encode, for a plan whose output is
// a File: loads plan.sourcePath (LoadStep: a regular file only, its header
// checked before any decoder runs; the toolkit's default image of the file,
// which is the first one for multi-image formats other than ICO), computes
// the target of plan.resize from the loaded size, applies plan.colorIndex,
// scales to exactly that size with nearest sampling and encodes it with the
// toolkit's default settings for the format named by plan.outName's
// extension. Fills the sizes of `result`; on success returns true with the
// file's bytes in `encoded`. On failure returns false, sets result.status to
// Failed and adds the reasons, including the toolkit's messages. A source or
// target beyond WithinPixelLimit is refused before it is allocated. A
// toolkit assertion during the conversion (see
// InstallConversionAssertHandler) fails the file with the assertion's text
// among its messages.
bool RenderToMemory(const ConversionPlan& plan, const ImageFilters& filters, FileResult& result,
                    wxMemoryOutputStream& encoded);

// The steps of RenderToMemory after loading, on an image already in memory
// with the metadata read from its file (the fuzzing harness feeds decoded
// bytes through here).
bool RenderImageToMemory(wxImage source, const ConversionPlan& plan, const ImageFilters& filters,
                         FileResult& result, wxMemoryOutputStream& encoded,
                         const SourceMetadata& metadata = SourceMetadata());

// load -> colour -> resize, for a plan whose output is Pixels (a preview):
// the same checks and steps as RenderToMemory, the resized picture in
// `pixels`.
bool RenderPixels(const ConversionPlan& plan, const ImageFilters& filters, FileResult& result,
                  wxImage& pixels);

// Formats that cannot store transparency (JPEG, BMP, PCX, PNM) get the
// picture composited onto white: each pixel becomes
// (colour * alpha + 255 * (255 - alpha)) / 255, rounded, so a fully
// transparent pixel is white whatever colour it held, and pixels of the mask
// colour become white. Formats with transparency (PNG, TIFF and the rest)
// get the image unchanged; FlattensTransparency (formats/FormatTable.h)
// tells the two apart by their rows.
void FlattenOntoWhite(wxImage& image);

// The checks ConvertFile makes before any work, on a `result` whose outName
// and outputPath are set: no output name, an output that would replace a
// source in `sources`, or a name the folder's file system cannot hold. True
// when one of them settles the file, with its status and reason in `result`.
bool SettledWithoutConverting(FileResult& result, const ProtectedPaths& sources);

// One source, start to end: Skipped when the plan's output path (the folder
// of `settings` and plan.outName) would replace a source in `sources`, else
// RenderToMemory and WriteFileAtomically.
FileResult ConvertPlan(const ConversionPlan& plan, const RunSettings& settings,
                       const ImageFilters& filters, const ProtectedPaths& sources);

// ConvertPlan with PlanForFile(settings, rule, sourcePath, outName):
// Skipped when OutputPath(settings, outName) would
// replace a source in `sources` (also through a symbolic link at the output
// path that points to a source), else RenderToMemory and WriteFileAtomically.
// Never writes a partial file and never leaves one that claims success; an
// existing output file survives a failure. A symbolic link at the output path
// that points elsewhere is replaced by the new file; what it pointed to is
// left alone. An output name longer than the folder's file system allows
// (255 bytes on most) fails before any work.
FileResult ConvertFile(const wxString& sourcePath, const wxString& outName,
                       const RunSettings& settings, SizeRule rule, const ImageFilters& filters,
                       const ProtectedPaths& sources);

}  // namespace mivora

// The conversion of one source as its ConversionPlan describes it: the steps
// in the plan's order (load, orient, colour, resize, sRGB, flatten, encode,
// metadata; see ConversionPlan.h) to encoded bytes or, for a preview, to the
// resized picture, and for a file the all-or-nothing save. GUI-free; a
// worker process runs it for the desktop window and the command line alike,
// and a batch without workers runs it in its own process.
#pragma once

#include <cstdint>
#include <functional>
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
#include "pipeline/FileResult.h"
#include "metadata/PhotoMetadata.h"
#include "settings/RunSettings.h"
#include "batch/SourceList.h"

class ImageFilters;
class wxMemoryOutputStream;

namespace mivora {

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

// The conversion of `plan`, its output choosing the product: for a File
// plan every step to the encoded file in `encoded`, for a Pixels plan the
// steps up to the resize and the picture in `pixels`, for an Encoded plan
// those of a File and the file's picture decoded again in `pixels`
// (ResultPictureStep). Loads plan.sourcePath
// (LoadStep: a regular file only, its header checked before any decoder
// runs; the toolkit's default image of the file, which is the first one for
// multi-image formats other than ICO), with its orientation, profile and
// (with keepMetadata) metadata; turns it upright (autoOrient), applies
// plan.colorIndex, computes the target of plan.resize from the size the
// colour step leaves and samples to it with plan.resize.filter; a file is
// then converted to sRGB where asked or needed, flattened for an encoder
// without transparency, encoded by the encoder of plan.outName's extension
// with plan.encode's settings, and given the source's profile and metadata.
// Fills the sizes of `result`. On failure returns false, sets result.status
// to Failed and adds the reasons, including the toolkit's messages. A source
// or target beyond WithinPixelLimit is refused before it is allocated. A
// toolkit assertion during the conversion (see
// InstallConversionAssertHandler) fails the file with the assertion's text
// among its messages.
bool Render(const ConversionPlan& plan, const ImageFilters& filters, FileResult& result,
            wxMemoryOutputStream& encoded, wxImage& pixels);

// Render of each of the File plans `plans` of one source (the same
// sourcePath), decoded once: at the largest reduced size any of them needs
// (see LoadStep), so that a plan whose own run would decode less may get
// finer pixels than that run. `done` gets each plan's index, whether it was
// rendered, its result (what the load said among its messages) and its
// bytes (which it may take), in order; when it returns false the rest are
// not rendered.
bool RenderEach(const std::vector<ConversionPlan>& plans, const ImageFilters& filters,
                const std::function<bool(std::size_t index, bool rendered, FileResult& result,
                                         std::unique_ptr<wxMemoryOutputStream>& encoded)>& done);

// Render of `plan` as a File plan, to `encoded`.
bool RenderToMemory(const ConversionPlan& plan, const ImageFilters& filters, FileResult& result,
                    wxMemoryOutputStream& encoded);

// A plan whose output is a Probe (a dry run): the source's size from its
// header (ProbeStep), upright by its EXIF orientation, and the target the
// conversion would give it, with the checks the conversion makes before
// decoding; with plan.readDate, its date taken. Written (as in "would be
// written") or Failed with the reasons.
bool RenderProbe(const ConversionPlan& plan, FileResult& result);

// The steps of a File plan after loading, on an image already in memory
// with the metadata read from its file (the fuzzing harness feeds decoded
// bytes through here).
bool RenderImageToMemory(wxImage source, const ConversionPlan& plan, const ImageFilters& filters,
                         FileResult& result, wxMemoryOutputStream& encoded,
                         const SourceMetadata& metadata = SourceMetadata());

// Render of `plan` as a Pixels plan (a preview): the resized picture in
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

// Gives the file `pathBytes` the modification time `result` keeps, if any;
// a failure is a warning in `result`, the file stays as it is.
void ApplyKeptTime(const std::string& pathBytes, FileResult& result);

// One source, start to end: Skipped when the plan's output path (the folder
// of `settings` and plan.outName) would replace a source in `sources`, else
// RenderToMemory and WriteFileAtomically (the commit of a batch without
// workers; a worker writes the temporary file and its batch renames it).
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

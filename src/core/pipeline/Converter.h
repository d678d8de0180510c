// The rendering of one source as its ConversionPlan describes it: the steps
// in the plan's order (the list in StepList.h, their functions in
// ConversionSteps.h) to encoded bytes, to the resized picture of a preview,
// or to the sizes of a dry run. GUI-free; a worker process runs it for the
// desktop window and the command line alike, and a batch without workers
// runs it in its own process. What a batch does around it (the checks before
// a file, the write and its kept time) is in batch/FileCommit.h.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include <wx/image.h>

#include "metadata/PhotoMetadata.h"
#include "pipeline/ConversionPlan.h"
#include "pipeline/FileResult.h"

class ImageFilters;
class wxMemoryOutputStream;

namespace mivora {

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

// Render of each of the File (or each of the Check) plans `plans` of one
// source (the same sourcePath), decoded once: at the largest reduced size any of them needs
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

// A plan whose output is a Check (a dry run): decoded and run through the
// steps as a File plan is, with the same failures and warnings, and its
// encoder found, but nothing encoded. Written (as in "would be written") or
// Failed with the reasons.
bool RenderCheck(const ConversionPlan& plan, const ImageFilters& filters, FileResult& result);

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

}  // namespace mivora

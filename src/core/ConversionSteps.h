// The steps of one conversion, each a small function over plain data, in the
// order RenderToMemory runs them (see ConversionPlan.h). Each one that can
// fail records its reason in `result` (status Failed) and returns false.
#pragma once

#include <wx/arrstr.h>
#include <wx/image.h>
#include <wx/string.h>

#include "ConversionPlan.h"
#include "Converter.h"
#include "TargetSize.h"

class ImageFilters;
class wxMemoryOutputStream;

namespace mivora {

// load: opens `path` only if it is a regular file (stat() first, so a
// folder, FIFO or device is refused without being opened and nothing
// blocks), checks its header with LoadImageChecked before any decoder runs,
// and decodes the toolkit's default image of the file. Fills the source size
// of `result`. `logSoFar` is what the toolkit logged for this file before the
// step; on failure it follows the step's own reasons.
bool LoadStep(const wxString& path, wxImage& image, FileResult& result,
              const wxArrayString& logSoFar = wxArrayString());

// The source's size against the pixel limit; the reason names the size.
bool SourceSizeStep(const wxImage& image, FileResult& result);

// resize, its rule: the size `rule` gives a source of width x height. The
// target is computed from the picture as loaded, before the colour step, so
// a quarter turn is scaled to the unswapped width and height.
TargetSize TargetFor(const ResizeRule& rule, int width, int height);
// The target into `result`; false when it cannot be produced.
bool TargetStep(const TargetSize& target, FileResult& result);

// encode, its choice: the saver for `outName`'s extension, as saving to that
// path would choose it; null (and `result` failed) when there is none.
wxImageHandler* EncoderStep(const wxString& outName, FileResult& result);

// colour: option `colorIndex` of the colour table (ApplyColorOption).
bool ColourStep(wxImage& image, int colorIndex, const ImageFilters& filters, FileResult& result);

// resize, its sampling: exactly `target`, nearest sampling (ScaleNearest).
bool ResizeStep(wxImage& image, const TargetSize& target, FileResult& result);

// flatten: a format that cannot store transparency gets the picture
// composited onto white (FlattenOntoWhite); the others get it unchanged.
void FlattenStep(wxImage& image, wxBitmapType format);

// encode: the toolkit's saver with its default settings, into memory; the
// toolkit's warnings join `result`'s messages.
bool EncodeStep(const wxImage& image, wxImageHandler& encoder, wxMemoryOutputStream& encoded,
                FileResult& result);

}  // namespace mivora

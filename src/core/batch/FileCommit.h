// The end of one file of a batch: the checks before any work (a name, the
// sources it must not replace, a name the folder can hold), the conversion
// of its plan and the all-or-nothing write of its bytes with the time it
// keeps. A batch without workers runs all of it here; a worker renders and
// writes the temporary file, and its batch renames it into place.
#pragma once

#include <string>

#include <wx/string.h>

#include "batch/ProtectedPaths.h"
#include "pipeline/ConversionPlan.h"
#include "pipeline/FileResult.h"
#include "pixels/SizeRule.h"
#include "settings/RunSettings.h"

class ImageFilters;

namespace mivora {

// Folder + "/" + name, as the file is saved (a trailing slash in the folder
// gives "//", which the file system reads as one).
wxString OutputPath(const RunSettings& settings, const wxString& outName);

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

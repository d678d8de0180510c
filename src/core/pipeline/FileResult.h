// What became of one source: the value a conversion, a worker's answer and a
// batch's report share.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

namespace mivora {

// What became of one source.
struct FileResult {
    enum class Status {
        Written,  // the output file exists with the converted image
        Failed,   // nothing written: unreadable source, impossible size, failed save ...
        Skipped,  // nothing written on purpose: the output would replace a source,
                  // or one that an earlier source of the batch wrote
        Kept,     // nothing written on purpose: the output exists and the run
                  // leaves existing outputs alone (RunSettings::onConflict)
    };
    Status status = Status::Failed;
    wxString sourcePath;
    wxString outName;     // file name without the folder
    wxString outputPath;  // folder + "/" + outName
    int srcWidth = 0, srcHeight = 0;       // 0 x 0 when the source did not load
    long long dstWidth = 0, dstHeight = 0; // the target asked for, even if refused
    // The encoder's quality the output was written with, when its format has
    // one and it was chosen for it (a size limit); 0 otherwise.
    int quality = 0;
    // The picture was made smaller than its target to fit the size limit.
    bool shrunk = false;
    // An Encoded plan (a preview of the result): the encoded file's length
    // in bytes, and its picture's size as decoding it again gives it (which a
    // size limit may have made smaller than the target); 0 otherwise.
    long long encodedBytes = 0;
    // The frames of an output written as an animation; 0 for a still.
    long long frames = 0;
    int encodedWidth = 0, encodedHeight = 0;
    // The modification time the output is to get (ConversionPlan::keepDates),
    // when `keepTime`.
    bool keepTime = false;
    long long keptSeconds = 0;
    long keptNanoseconds = 0;
    // The EXIF DateTimeOriginal ("YYYY:MM:DD HH:MM:SS") when the plan asked
    // for it and the source has one; empty otherwise.
    wxString dateTaken;
    // Failed or Skipped: why, our own reason first, then the toolkit's log
    // messages recorded while loading or encoding. Written: any warnings the
    // toolkit gave on the way.
    wxArrayString messages;
};

// Marks `result` failed with `reason`, then the messages `more`; false, so
// that a step can end with `return Fail(...)`.
inline bool Fail(FileResult& result, const wxString& reason, const wxArrayString& more = {}) {
    result.status = FileResult::Status::Failed;
    result.messages.Add(reason);
    for (const wxString& message : more) result.messages.Add(message);
    return false;
}

}  // namespace mivora

// Previews decoded where every other source is decoded: in a worker process,
// behind the same checks and limits as a conversion, asked for and collected
// without ever waiting, so that the window stays live whatever the file
// does to the decoder (crash, hang, a gigabyte of pixels).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <wx/arrstr.h>
#include <wx/image.h>
#include <wx/string.h>

#include "ipc/WorkerLimits.h"
#include "ipc/WorkerProcess.h"
#include "ipc/WorkerProtocol.h"

namespace mivora {

struct PreviewOptions {
    wxString workerPath;  // empty: FindWorkerExecutable()
    std::uint64_t memoryLimitBytes = kWorkerMemoryLimitBytes;
    int workerNice = 10;  // below the window, as a batch's workers are
    // Time a preview may take: the base plus the allowance per MiB of the
    // source, as for a file of a batch.
    std::chrono::milliseconds timeLimit = kFileTimeLimitBase;
    std::chrono::milliseconds timePerSourceMiB = kFileTimeLimitPerSourceMiB;
};

// What became of a preview: the picture (invalid when it failed or was
// refused), and the file's result: its sizes, the quality and bytes of an
// Encoded plan, and its messages, which are the reasons when it failed and
// any warnings when it did not.
struct PreviewAnswer {
    wxImage pixels;
    FileResult result;
};

class PreviewWorker {
public:
    explicit PreviewWorker(PreviewOptions options = PreviewOptions());
    // Never waits: a worker still busy is killed and collected later.
    ~PreviewWorker();
    PreviewWorker(const PreviewWorker&) = delete;
    PreviewWorker& operator=(const PreviewWorker&) = delete;

    // Asks for `path` loaded (upright when `autoOrient`) and scaled to
    // exactly width x height with nearest sampling (PlanForPreview). A preview asked for earlier and not
    // collected is given up: a worker still busy with it is stopped, so the
    // new one never waits behind it and its picture is never shown.
    void Request(const wxString& path, int width, int height, bool autoOrient = true);
    // The same for any plan whose answer is a picture (a Pixels or an
    // Encoded plan).
    void Request(const ConversionPlan& plan);
    // Gives up the preview asked for, if any.
    void Cancel();
    // A preview has been asked for and not collected yet.
    bool Pending() const { return m_pending; }

    // Never waits. True once the preview asked for last is settled: with
    // its picture in `pixels`, or with `pixels` invalid and the reasons in
    // `reasons` when it failed or was refused.
    bool Poll(wxImage& pixels, wxArrayString& reasons);
    // The same, with the whole answer; a preview that failed has at least
    // one reason among answer.result.messages.
    bool Poll(PreviewAnswer& answer);

private:
    enum class State { None, Starting, Idle, Busy };
    void Discard();  // the worker goes, whatever it is doing
    bool Start(wxString& error);
    bool SendPending(wxString& error);
    void Settle(wxImage pixels, FileResult result);
    void Fail(const wxString& reason);
    wxString EndReason() const;

    PreviewOptions m_options;
    wxString m_workerExe;  // the program the worker was started from
    std::unique_ptr<WorkerProcess> m_process;
    protocol::FrameReader m_reader;
    State m_state = State::None;
    bool m_ended = false;  // its socket has ended; waiting to reap it
    bool m_timedOut = false;
    std::chrono::steady_clock::time_point m_deadline;

    bool m_pending = false;
    bool m_sent = false;
    std::uint64_t m_nextId = 1, m_id = 0;
    ConversionPlan m_plan;
    std::chrono::milliseconds m_timeLimit{0};

    bool m_settled = false;
    PreviewAnswer m_answer;
};

}  // namespace mivora

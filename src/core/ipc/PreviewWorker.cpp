/*
 * Runs previews one at a time in a child worker process, driven entirely by polling. Request
 * records the plan and sets a time limit that grows with the source size. It then starts a worker
 * when there is none, which leaves the job to be sent once the worker's Hello arrives, or sends
 * the job at once to an idle worker. Poll drains the socket without blocking, checks the Hello,
 * matches each Result by id and kills a worker past its deadline. It also reaps an ended worker
 * and turns its end into a failure reason. The state moves None, Starting, Idle, Busy and back to
 * Idle, and Discard returns it to None; m_pending, m_settled and m_answer hold the one outstanding
 * answer.
 */
#include "ipc/PreviewWorker.h"

#include <cerrno>

#include <wx/intl.h>
#include <csignal>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "support/FileNames.h"

// The process environment, which is handed to the worker through WorkerEnvironment.
extern char** environ;

namespace mivora {

namespace {

using Clock = std::chrono::steady_clock;


}  // namespace

PreviewWorker::PreviewWorker(PreviewOptions options) : m_options(std::move(options)) {}

PreviewWorker::~PreviewWorker() { Discard(); }

void PreviewWorker::Discard() {
    m_process.reset();  // closes the socket, kills it if needed, never waits
    // A fresh reader keeps a discarded worker's partial frame from mixing with the next worker's
    // bytes.
    m_reader = protocol::FrameReader();
    m_state = State::None;
    m_ended = false;
    m_timedOut = false;
}

void PreviewWorker::Request(const wxString& path, int width, int height, bool autoOrient) {
    Request(PlanForPreview(path, width, height, autoOrient));
}

void PreviewWorker::Request(const ConversionPlan& plan) {
    // A worker busy with a preview nobody wants any more is not waited for.
    if (m_state == State::Busy || m_ended) Discard();
    m_plan = plan;
    // Each request gets a new id, so a Result for an older job fails the id check in Poll.
    m_id = m_nextId++;
    m_pending = true;
    m_sent = false;
    m_settled = false;
    m_answer = PreviewAnswer();

    std::string bytes;
    struct stat info;
    // With the default limits, a 20 MiB source gets 300 s + 20 × 1000 ms = 320 s. A source whose
    // size cannot be read gets the base alone.
    const double mib = FileNameBytes(plan.sourcePath, bytes) && stat(bytes.c_str(), &info) == 0
                           ? static_cast<double>(info.st_size) / (1024.0 * 1024.0)
                           : 0.0;
    m_timeLimit = m_options.timeLimit +
                  std::chrono::milliseconds(static_cast<long long>(
                      static_cast<double>(m_options.timePerSourceMiB.count()) * mib));

    wxString error;
    // A new worker starts in Starting; the job is sent when its Hello arrives, because m_sent is
    // still false. A worker already starting needs nothing more here.
    if (m_state == State::None && !Start(error)) {
        Fail(error);
        return;
    }
    if (m_state == State::Idle && !SendPending(error)) {
        Discard();  // it has gone; one more try with a fresh worker
        if (!Start(error)) Fail(error);
    }
}

void PreviewWorker::Cancel() {
    // Only a busy worker is stopped. A starting or idle one is kept for the next request, and
    // clearing m_settled drops an answer that was never collected.
    if (m_state == State::Busy) Discard();
    m_pending = false;
    m_settled = false;
}

bool PreviewWorker::Start(wxString& error) {
    m_workerExe = m_options.workerPath.empty() ? FindWorkerExecutable() : m_options.workerPath;
    std::string exeBytes;
    if (!FileNameBytes(m_workerExe, exeBytes)) {
        error = _("no worker program 'mivora-worker' was found");
        return false;
    }
    m_process = WorkerProcess::Start(
        exeBytes, WorkerArguments(m_options.memoryLimitBytes, m_options.workerNice),
        WorkerEnvironment(environ), error);
    if (!m_process) return false;
    m_state = State::Starting;
    // The deadline for the Hello, in place of the job's time limit.
    m_deadline = Clock::now() + kStartupLimit;
    return true;
}

bool PreviewWorker::SendPending(wxString& error) {
    protocol::JobMessage job;
    job.id = m_id;
    job.plan = m_plan;
    if (!protocol::SendFrame(m_process->Socket(), protocol::Encode(job), error)) return false;
    // Marked sent only after the whole frame went out.
    m_sent = true;
    m_state = State::Busy;
    // The time limit counts from sending, not from Request.
    m_deadline = Clock::now() + m_timeLimit;
    return true;
}

void PreviewWorker::Settle(wxImage pixels, FileResult result) {
    m_settled = true;
    m_answer.pixels = std::move(pixels);
    m_answer.result = std::move(result);
    // Every answer names the plan's source, whatever the worker reported.
    m_answer.result.sourcePath = m_plan.sourcePath;
}

void PreviewWorker::Fail(const wxString& reason) {
    FileResult result;
    result.status = FileResult::Status::Failed;
    result.messages.Add(reason);
    Settle(wxImage(), std::move(result));
}

// Reports a timeout only for a busy worker. Milliseconds become whole seconds, so 320500 ms reads
// as 320 s. Without a process, status -1 gives the generic reason.
wxString PreviewWorker::EndReason() const {
    if (m_timedOut)
        return wxString::Format(_("the preview took longer than its time limit of %lld s and was "
                                  "stopped"),
                                static_cast<long long>(m_timeLimit.count() / 1000));
    return WorkerEndReason(m_process ? m_process->Status() : -1);
}

bool PreviewWorker::Poll(PreviewAnswer& answer) {
    if (!m_pending) return false;
    if (!m_settled && m_process && !m_ended) {
        char buffer[65536];
        for (;;) {
            // Drains everything available. EAGAIN means nothing more for now, EINTR retries, and a
            // 0 (the peer closed) or any other error marks the worker as ended.
            const ssize_t got = recv(m_process->Socket(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) {
                m_reader.Append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            m_ended = true;
            break;
        }
        std::string payload;
        wxString error;
        while (!m_settled && m_reader.Next(payload, error)) {
            protocol::MessageType type;
            if (!protocol::PeekType(payload, type)) {
                error = "the worker process sent a message that cannot be read";
                break;
            }
            // A Hello is accepted only while Starting; at any other time it falls through to the
            // Result check and counts as unreadable.
            if (type == protocol::MessageType::Hello && m_state == State::Starting) {
                protocol::HelloMessage hello;
                wxString problem = protocol::Decode(payload, hello)
                                       ? protocol::HelloProblem(hello, m_workerExe)
                                       : wxString("the worker process sent a message that "
                                                  "cannot be read");
                if (problem.empty()) {
                    m_state = State::Idle;
                    // A failed send with no message of its own still gets a reason.
                    if (!m_sent && !SendPending(problem) && problem.empty())
                        problem = "cannot send the file to the worker process";
                }
                if (!problem.empty()) {
                    Fail(problem);
                    // Fail comes before Discard so the answer is settled. Discard leaves m_settled
                    // and m_answer alone, and clears m_process, so the blocks below are skipped.
                    Discard();
                    break;
                }
                continue;
            }
            protocol::ResultMessage reply;
            // A Result counts only while Busy and only for the current id.
            if (type != protocol::MessageType::Result || !protocol::Decode(payload, reply) ||
                m_state != State::Busy || reply.id != m_id) {
                error = "the worker process sent a message that cannot be read";
                break;
            }
            // Back to Idle, so the next Request reuses this worker.
            m_state = State::Idle;
            if (reply.retiring) m_ended = true;  // it ends after this result
            // Any status other than Written becomes Failed, without pixels and with at least one
            // message.
            if (reply.result.status != FileResult::Status::Written) {
                reply.pixels = wxImage();
                reply.result.status = FileResult::Status::Failed;
                if (reply.result.messages.empty()) reply.result.messages.Add(_("the preview failed"));
            }
            Settle(std::move(reply.pixels), std::move(reply.result));
        }
        // Bytes that could not be read as a message end the worker, unless an answer was already
        // settled.
        if (!error.empty() && !m_settled) {
            Fail(error);
            Discard();
        }
    }

    if (!m_settled && m_process && !m_ended && Clock::now() >= m_deadline) {
        // Hung, or never ready: stopped, and settled once it has gone.
        m_timedOut = m_state == State::Busy;
        m_process->Kill();
        m_ended = true;
    }
    // A settled answer does not wait for the reap: Discard lets the WorkerProcess destructor kill
    // the worker or leave it for later.
    if (m_ended && m_process) {
        if (!m_settled) {
            // Fail runs only after the reap, so EndReason can read the exit status.
            if (!m_process->TryReap()) return false;  // exiting: look again next time
            Fail(EndReason());
        }
        Discard();
    }
    if (!m_settled) return false;
    // Hands the answer over once; the next Poll returns false until a new request settles.
    m_pending = false;
    m_settled = false;
    answer = std::move(m_answer);
    m_answer = PreviewAnswer();
    return true;
}

// A picture comes back with `reasons` cleared; a failure comes back with an invalid picture and at
// least one reason.
bool PreviewWorker::Poll(wxImage& pixels, wxArrayString& reasons) {
    PreviewAnswer answer;
    if (!Poll(answer)) return false;
    // A picture is shown without its warnings; without one, the reasons.
    pixels = std::move(answer.pixels);
    reasons.clear();
    if (pixels.IsOk()) return true;
    reasons = answer.result.messages;
    if (reasons.empty()) reasons.Add(_("the preview failed"));
    return true;
}

}  // namespace mivora

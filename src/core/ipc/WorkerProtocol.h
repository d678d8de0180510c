// The messages between a batch and its worker processes.
//
// Every message is one frame: a 4-byte little-endian payload length, then the
// payload, whose first byte is the message type. Inside a payload, numbers
// are little-endian and every string is a 4-byte length and its bytes, so a
// path travels as the exact bytes the file system knows it by: spaces,
// newlines, NUL-free bytes that are not UTF-8, anything. Texts (messages,
// output names) travel as UTF-8, which holds any wxString losslessly.
//
// The conversation: the worker sends Hello once it is ready, naming the
// protocol version it speaks; the front end (a batch or the preview) sends
// one Job at a time, each carrying the whole ConversionPlan of its file as
// one record with its own version; the worker answers each Job with one
// Result, or a Job with several outputs of one source with a Result for each
// in their order. The front end ends it by closing its end of the socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <wx/string.h>

#include <wx/image.h>

#include "pipeline/ConversionPlan.h"
#include "pipeline/FileResult.h"

namespace mivora::protocol {

// 3: a Job carries the file's whole ConversionPlan; there are no run settings
// of the worker's own any more, and a Result can carry a preview's pixels.
// 5: a Result says the encoder's quality and whether the picture was shrunk.
// 6: a Result says the length and size of an Encoded plan's output.
// 7: a Result says how many frames an animated output has.
inline constexpr std::uint32_t kVersion = 7;
// No message comes near this (a job is a few paths, a result a few log lines);
// a larger length means the stream is out of step, and reading stops.
inline constexpr std::uint32_t kMaxPayloadBytes = 16u << 20;

enum class MessageType : std::uint8_t {
    Hello = 1,     // worker -> front end: ready
    // 2 was the run's settings, sent once before the jobs (version 2).
    Job = 3,       // front end -> worker: convert one source
    Result = 4,    // worker -> front end: what became of it
};

// A toolkit log record made in a worker outside a file's own captured
// messages; the batch logs it again at the same level.
struct LogRecord {
    unsigned level = 0;  // a wxLogLevel
    wxString text;
};

struct HelloMessage {
    std::uint32_t version = kVersion;
    std::int64_t pid = 0;
    std::vector<LogRecord> logs;
};

struct JobMessage {
    std::uint64_t id = 0;
    // Paths travel as their file-name bytes, texts as UTF-8, the plan's
    // version first.
    ConversionPlan plan;
    // Further File outputs of the same source (the same sourcePath), each
    // with its own id and plan: the source is decoded once for all of them
    // (their own `more` is empty).
    std::vector<JobMessage> more;
};
// The outputs one Job may carry: a few variants of a source, not a batch.
inline constexpr std::uint32_t kMaxOutputsPerJob = 64;

struct ResultMessage {
    std::uint64_t id = 0;
    // Status, sizes and messages as RenderToMemory and the write left them;
    // the paths are the batch's own and are not sent.
    FileResult result;
    // Written: the finished temporary file (file-name bytes), which now
    // belongs to the batch; empty otherwise.
    std::string tempPath;
    std::vector<LogRecord> logs;
    // The worker ends after this result and reads no further job: it ran out
    // of memory, or holds memory a decoder leaked.
    bool retiring = false;
    // A Pixels plan that succeeded: the picture (RGB, with its alpha plane or
    // mask colour when it has one); an Encoded plan's: its output decoded
    // again, fitted into the plan's box. Invalid otherwise.
    wxImage pixels;
};

// Why a worker's Hello cannot be taken: it speaks another version of the
// protocol (a worker program of another installation, older or newer).
// Empty when it can. `worker` names the program in the reason.
wxString HelloProblem(const HelloMessage& hello, const wxString& worker);

// Payloads, type byte included (no length prefix).
std::string Encode(const HelloMessage& message);
std::string Encode(const JobMessage& message);
std::string Encode(const ResultMessage& message);

// The type of a payload; false when it is empty.
bool PeekType(const std::string& payload, MessageType& type);

// Each is false when the payload is not exactly one message of that type.
bool Decode(const std::string& payload, HelloMessage& message);
// A Job whose plan record has another version than kPlanVersion is refused
// with the version it has in `planVersion` (when given), so that the worker
// can say so instead of misreading it.
bool Decode(const std::string& payload, JobMessage& message, std::uint32_t* planVersion = nullptr);
bool Decode(const std::string& payload, ResultMessage& message);

// The length prefix followed by the payload.
std::string Frame(const std::string& payload);

// Cuts a byte stream, arriving in pieces of any size, into payloads.
class FrameReader {
public:
    void Append(const char* data, std::size_t size);
    // The next complete payload, if one has arrived. False with `error` set
    // when the stream announces a payload beyond kMaxPayloadBytes (it cannot
    // be trusted after that); false with `error` empty when more bytes are
    // needed.
    bool Next(std::string& payload, wxString& error);
    // Bytes received that do not yet make a complete frame.
    std::size_t Pending() const { return m_buffer.size() - m_start; }

private:
    std::string m_buffer;
    std::size_t m_start = 0;
};

// Blocking transfer of one frame on a stream socket or pipe; retries short
// transfers and EINTR. SendFrame never raises SIGPIPE (MSG_NOSIGNAL on a
// socket). ReceiveFrame is false at the end of the stream or on a bad frame,
// with `error` empty for a clean end between frames.
bool SendFrame(int fd, const std::string& payload, wxString& error);
bool ReceiveFrame(int fd, std::string& payload, wxString& error);

}  // namespace mivora::protocol

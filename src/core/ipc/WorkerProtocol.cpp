/*
 * Turns the worker messages into bytes and back, and moves them as length-prefixed frames over a
 * descriptor. Writer appends little-endian fields to a string that begins with the type byte.
 * Reader walks a received payload in the same field order, and the first short or invalid field
 * fails the whole decode. Each Encode and its Decode must therefore list the same fields in the
 * same order, and WritePlan must match ReadPlan. FrameReader splits a non-blocking byte stream
 * into payloads, while SendFrame and ReceiveFrame block until one whole frame has moved.
 */
#include "ipc/WorkerProtocol.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <wx/log.h>

#include "settings/SettingsSchema.h"
#include "support/FileNames.h"

namespace mivora::protocol {

namespace {

// Builds one payload in memory; the constructor writes the type byte first, so Reader can check it
// before reading any field.
class Writer {
public:
    explicit Writer(MessageType type) { U8(static_cast<std::uint8_t>(type)); }
    void U8(std::uint8_t value) { m_out.push_back(static_cast<char>(value)); }
    // Least significant byte first: 0x01020304 becomes the bytes 04 03 02 01.
    void U32(std::uint32_t value) {
        for (int i = 0; i < 4; ++i) U8(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    void U64(std::uint64_t value) {
        for (int i = 0; i < 8; ++i) U8(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    void I64(std::int64_t value) { U64(static_cast<std::uint64_t>(value)); }
    // A 4-byte length followed by the raw bytes, so a path holding spaces, newlines or non-UTF-8
    // bytes arrives unchanged.
    void Bytes(const std::string& bytes) {
        U32(static_cast<std::uint32_t>(bytes.size()));
        m_out += bytes;
    }
    void Text(const wxString& text) {
        const wxScopedCharBuffer utf8 = text.utf8_str();
        Bytes(std::string(utf8.data(), utf8.length()));
    }
    void Texts(const wxArrayString& texts) {
        U32(static_cast<std::uint32_t>(texts.size()));
        for (const wxString& text : texts) Text(text);
    }
    void Logs(const std::vector<LogRecord>& logs) {
        U32(static_cast<std::uint32_t>(logs.size()));
        for (const LogRecord& record : logs) {
            U32(record.level);
            Text(record.text);
        }
    }
    // Width and height (0 x 0 for no picture), the RGB bytes, then a flag
    // and the alpha plane, then a flag and the mask colour.
    void Pixels(const wxImage& image) {
        // An invalid image is sent as 0 x 0 with nothing after it; Reader::Pixels takes exactly 0
        // x 0 to mean no picture.
        const bool ok = image.IsOk();
        const std::size_t area = ok ? static_cast<std::size_t>(image.GetWidth()) *
                                          static_cast<std::size_t>(image.GetHeight())
                                    : 0;
        U32(ok ? static_cast<std::uint32_t>(image.GetWidth()) : 0);
        U32(ok ? static_cast<std::uint32_t>(image.GetHeight()) : 0);
        if (!ok) return;
        // wxImage keeps RGB as 3 bytes per pixel in one block, so a 4 x 2 picture adds 24 bytes
        // here and 8 alpha bytes below.
        m_out.append(reinterpret_cast<const char*>(image.GetData()), 3 * area);
        U8(image.HasAlpha() ? 1 : 0);
        if (image.HasAlpha()) m_out.append(reinterpret_cast<const char*>(image.GetAlpha()), area);
        U8(image.HasMask() ? 1 : 0);
        if (image.HasMask()) {
            U8(image.GetMaskRed());
            U8(image.GetMaskGreen());
            U8(image.GetMaskBlue());
        }
    }
    // Moves the buffer out, so each Writer yields its payload once.
    std::string Take() { return std::move(m_out); }

private:
    std::string m_out;
};

// Reads a payload front to back; a read past the end, or a type byte that
// does not match, makes it fail for good.
class Reader {
public:
    // m_ok must be true before the first U8, because Need refuses every read once m_ok is false; a
    // wrong type byte then blocks every later read.
    Reader(const std::string& payload, MessageType type) : m_in(payload) {
        m_ok = true;
        std::uint8_t got = 0;
        m_ok = U8(got) && got == static_cast<std::uint8_t>(type);
    }
    bool U8(std::uint8_t& value) {
        if (!Need(1)) return false;
        value = static_cast<std::uint8_t>(m_in[m_pos++]);
        return true;
    }
    bool U32(std::uint32_t& value) {
        if (!Need(4)) return false;
        value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(m_in[m_pos++])) << (8 * i);
        return true;
    }
    bool U64(std::uint64_t& value) {
        if (!Need(8)) return false;
        value = 0;
        for (int i = 0; i < 8; ++i)
            value |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(m_in[m_pos++])) << (8 * i);
        return true;
    }
    template <typename Signed64>
    bool I64(Signed64& value) {
        static_assert(sizeof(Signed64) == 8, "a 64-bit field");
        std::uint64_t raw = 0;
        if (!U64(raw)) return false;
        // Two's-complement reinterpretation restores the sign Writer::I64 dropped: -1 arrives as
        // 0xFFFF...FF and becomes -1 again.
        value = static_cast<Signed64>(raw);
        return true;
    }
    bool I32(int& value) {
        std::uint32_t raw = 0;
        if (!U32(raw)) return false;
        // Reinterpreting through int32_t keeps negative ints intact: 0xFFFFFFFF reads back as -1
        // and not as 4294967295.
        value = static_cast<int>(static_cast<std::int32_t>(raw));
        return true;
    }
    bool Bytes(std::string& bytes) {
        std::uint32_t size = 0;
        // Need is checked before assign, so a length larger than what remains fails instead of
        // reading past the payload.
        if (!U32(size) || !Need(size)) return false;
        bytes.assign(m_in, m_pos, size);
        m_pos += size;
        return true;
    }
    bool Text(wxString& text) {
        std::string bytes;
        if (!Bytes(bytes)) return false;
        // An invalid UTF-8 sequence decodes to an empty wxString, so an empty result from
        // non-empty bytes is how a bad encoding shows; empty bytes stay a valid empty text.
        text = wxString::FromUTF8(bytes.data(), bytes.size());
        // Only our own encoder writes these; text that does not decode means
        // the stream is not what it claims to be.
        if (text.empty() && !bytes.empty()) m_ok = false;
        return m_ok;
    }
    bool Texts(wxArrayString& texts) {
        std::uint32_t count = 0;
        if (!U32(count)) return false;
        // Cleared only after the count has been read, so a payload too short to hold the count
        // leaves the caller's list as it was.
        texts.clear();
        for (std::uint32_t i = 0; i < count; ++i) {
            wxString text;
            if (!Text(text)) return false;
            texts.Add(text);
        }
        return true;
    }
    bool Logs(std::vector<LogRecord>& logs) {
        std::uint32_t count = 0;
        if (!U32(count)) return false;
        logs.clear();
        for (std::uint32_t i = 0; i < count; ++i) {
            LogRecord record;
            if (!U32(record.level) || !Text(record.text)) return false;
            logs.push_back(record);
        }
        return true;
    }
    // A picture as Writer::Pixels wrote it; its size is bounded by the
    // payload it arrived in.
    bool Pixels(wxImage& image) {
        std::uint32_t width = 0, height = 0;
        if (!U32(width) || !U32(height)) return false;
        image = wxImage();
        if (width == 0 && height == 0) return true;
        // The bound is checked by dividing, so width times height times 3 cannot overflow. With
        // height 1000, widths up to 16777216 / 1000 / 3 = 5592 pass and 5593 is refused before any
        // allocation. A single zero side is rejected, because only 0 x 0 means no picture.
        if (width == 0 || height == 0 || width > kMaxPayloadBytes / height / 3)
            return m_ok = false;
        const std::size_t area = static_cast<std::size_t>(width) * height;
        if (!Need(3 * area)) return false;
        // The picture is allocated only after Need has confirmed that its RGB bytes are present.
        wxImage picture(static_cast<int>(width), static_cast<int>(height), false);
        std::memcpy(picture.GetData(), m_in.data() + m_pos, 3 * area);
        m_pos += 3 * area;
        std::uint8_t hasAlpha = 0, hasMask = 0;
        // Flags other than 0 or 1 mark the stream as not made by Writer.
        if (!U8(hasAlpha) || hasAlpha > 1) return m_ok = false;
        if (hasAlpha) {
            if (!Need(area)) return false;
            picture.SetAlpha();
            std::memcpy(picture.GetAlpha(), m_in.data() + m_pos, area);
            m_pos += area;
        }
        if (!U8(hasMask) || hasMask > 1) return m_ok = false;
        if (hasMask) {
            std::uint8_t r = 0, g = 0, b = 0;
            if (!U8(r) || !U8(g) || !U8(b)) return false;
            picture.SetMaskColour(r, g, b);
        }
        // The caller's image is assigned only when every part has been read; on an early failure
        // it stays the invalid image set above.
        image = picture;
        return true;
    }
    // Everything read, nothing left over.
    bool Done() const { return m_ok && m_pos == m_in.size(); }

private:
    // m_pos never passes m_in.size(), so the subtraction cannot wrap. Once any read fails, every
    // later read fails too.
    bool Need(std::size_t count) {
        if (!m_ok || m_in.size() - m_pos < count) m_ok = false;
        return m_ok;
    }

    // A reference: the payload must outlive the Reader.
    const std::string& m_in;
    std::size_t m_pos = 0;
    bool m_ok = false;
};

// Reads a frame's length prefix in the byte order Frame writes it.
std::uint32_t LittleEndian32(const char* bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i])) << (8 * i);
    return value;
}

// A path's file-name bytes; empty for a name that has none (empty, or
// holding a NUL), which the worker then reports as having no file name.
std::string PathBytes(const wxString& path) {
    std::string bytes;
    FileNameBytes(path, bytes);
    return bytes;
}

// The error for a length prefix above kMaxPayloadBytes, shared by FrameReader::Next and
// ReceiveFrame.
wxString TooLarge(std::uint32_t size) {
    return wxString::Format("a message announces %u bytes, more than the limit of %u", size,
                            kMaxPayloadBytes);
}

}  // namespace

wxString HelloProblem(const HelloMessage& hello, const wxString& worker) {
    // Only an exact version match is accepted; a higher or a lower one is refused alike.
    if (hello.version == kVersion) return wxString();
    return wxString::Format("the worker program '%s' speaks version %u of the worker protocol, "
                            "not version %u like this program: it belongs to another "
                            "installation of Mivora",
                            DisplayFileName(worker), hello.version, kVersion);
}

std::string Encode(const HelloMessage& message) {
    Writer out(MessageType::Hello);
    out.U32(message.version);
    out.I64(message.pid);
    out.Logs(message.logs);
    return out.Take();
}

namespace {

// The field order here is the plan record that kPlanVersion names; ReadPlan must read it in
// exactly this order.
void WritePlan(Writer& out, const ConversionPlan& plan) {
    out.Bytes(PathBytes(plan.sourcePath));
    out.U8(static_cast<std::uint8_t>(plan.output));
    // Not a setting: whether a name of the run needs the date taken.
    out.U8(plan.readDate ? 1 : 0);
    // Nor is the box of an Encoded plan's picture.
    out.U32(static_cast<std::uint32_t>(plan.thumbnailWidth));
    out.U32(static_cast<std::uint32_t>(plan.thumbnailHeight));
    // The settings' fields, in the schema's order (64 bits each: a size
    // limit may pass 4 GiB).
    for (const SettingRow& row : AllSettings())
        if (row.planGet) out.I64(row.planGet(plan));
    // The output name is UTF-8 text and not path bytes, while the temporary folder, like the
    // source, goes as file-name bytes.
    out.Text(plan.outName);
    out.Bytes(PathBytes(plan.tempFolder));
}

// Fields are written into `plan` as they are read, so after a false return it may be partly
// filled. Paths and the output kind are stored only once everything has been read.
bool ReadPlan(Reader& in, ConversionPlan& plan) {
    std::string source, tempFolder;
    std::uint8_t output = 0, readDate = 0;
    // Output values up to Check are accepted, and negative box sides are refused.
    if (!in.Bytes(source) || !in.U8(output) || !in.U8(readDate) ||
        output > static_cast<std::uint8_t>(ConversionPlan::Output::Check) || readDate > 1 ||
        !in.I32(plan.thumbnailWidth) || !in.I32(plan.thumbnailHeight) ||
        plan.thumbnailWidth < 0 || plan.thumbnailHeight < 0)
        return false;
    plan.readDate = readDate != 0;
    // The same AllSettings walk as WritePlan; rows without planGet are skipped on both sides, so
    // both sides skip the same rows.
    for (const SettingRow& row : AllSettings()) {
        if (!row.planGet) continue;
        long value = 0;
        if (!in.I64(value)) return false;
        // A flag or a choice outside its range is not something a front end
        // sends; numbers are the steps' to judge (a box's side of 0 is none).
        if (row.type != SettingType::Number && !row.Accepts(value)) return false;
        row.planSet(plan, value);
    }
    if (!in.Text(plan.outName) || !in.Bytes(tempFolder)) return false;
    // FileNameFromBytes turns the exact bytes back into a path; an empty byte string stands for no
    // file name.
    plan.sourcePath = FileNameFromBytes(source);
    plan.tempFolder = FileNameFromBytes(tempFolder);
    plan.output = static_cast<ConversionPlan::Output>(output);
    return true;
}

}  // namespace

std::string Encode(const JobMessage& message) {
    Writer out(MessageType::Job);
    out.U64(message.id);
    // The plan version comes before the plan, so Decode can refuse a record of another layout
    // before it reads any of it.
    out.U32(kPlanVersion);
    WritePlan(out, message.plan);
    out.U32(static_cast<std::uint32_t>(message.more.size()));
    // Each further output carries its id and plan but no count of its own, because a nested `more`
    // is never sent.
    for (const JobMessage& more : message.more) {
        out.U64(more.id);
        WritePlan(out, more.plan);
    }
    return out.Take();
}

std::string Encode(const ResultMessage& message) {
    Writer out(MessageType::Result);
    out.U64(message.id);
    // The enum goes as one byte; Decode refuses values above Status::Kept.
    out.U8(static_cast<std::uint8_t>(message.result.status));
    // Sent as 32-bit values and reinterpreted as int32 on decoding, so a negative size survives:
    // -1 goes as 0xFFFFFFFF.
    out.U32(static_cast<std::uint32_t>(message.result.srcWidth));
    out.U32(static_cast<std::uint32_t>(message.result.srcHeight));
    out.I64(message.result.dstWidth);
    out.I64(message.result.dstHeight);
    out.Texts(message.result.messages);
    out.Text(message.result.dateTaken);
    out.U32(static_cast<std::uint32_t>(message.result.quality));
    out.U8(message.result.shrunk ? 1 : 0);
    out.I64(message.result.encodedBytes);
    out.I64(message.result.frames);
    out.U32(static_cast<std::uint32_t>(message.result.encodedWidth));
    out.U32(static_cast<std::uint32_t>(message.result.encodedHeight));
    out.Bytes(message.tempPath);
    out.Logs(message.logs);
    out.U8(message.retiring ? 1 : 0);
    // Pixels comes last: for a Pixels or Encoded plan it is by far the largest part, and it must
    // still fit kMaxPayloadBytes.
    out.Pixels(message.pixels);
    return out.Take();
}

bool PeekType(const std::string& payload, MessageType& type) {
    if (payload.empty()) return false;
    // Only the first byte is read; an unknown type value is still returned, and the matching
    // Decode then refuses it.
    type = static_cast<MessageType>(static_cast<std::uint8_t>(payload[0]));
    return true;
}

bool Decode(const std::string& payload, HelloMessage& message) {
    Reader in(payload, MessageType::Hello);
    // Done also requires that no bytes remain, so trailing data makes the Hello invalid.
    return in.U32(message.version) && in.I64(message.pid) && in.Logs(message.logs) && in.Done();
}

bool Decode(const std::string& payload, JobMessage& message, std::uint32_t* planVersion) {
    Reader in(payload, MessageType::Job);
    std::uint32_t version = 0;
    if (!in.U64(message.id) || !in.U32(version)) return false;
    // Reported before the comparison, so the caller learns the version even when the Job is
    // refused.
    if (planVersion) *planVersion = version;
    if (version != kPlanVersion) return false;
    std::uint32_t count = 0;
    // The count is bounded before `more` is allocated, so a forged count cannot make an allocation
    // of billions of entries.
    if (!ReadPlan(in, message.plan) || !in.U32(count) || count > kMaxOutputsPerJob) return false;
    // Each entry starts from a default JobMessage, so its own `more` stays empty.
    message.more.assign(count, JobMessage());
    // Further outputs of the same source, all written as files or all checked
    // (a dry run).
    const ConversionPlan::Output output = message.plan.output;
    // Several outputs are allowed only when the first plan writes a file or is a dry run.
    if (count > 0 && output != ConversionPlan::Output::File &&
        output != ConversionPlan::Output::Check)
        return false;
    // Every further output must name the same source and the same output kind as the first.
    for (JobMessage& more : message.more) {
        if (!in.U64(more.id) || !ReadPlan(in, more.plan) ||
            more.plan.sourcePath != message.plan.sourcePath || more.plan.output != output)
            return false;
    }
    return in.Done();
}

bool Decode(const std::string& payload, ResultMessage& message) {
    Reader in(payload, MessageType::Result);
    std::uint8_t status = 0, retiring = 0, shrunk = 0;
    std::uint32_t srcWidth = 0, srcHeight = 0;
    FileResult& result = message.result;
    // The reads follow Encode(ResultMessage) field for field; the && chain stops at the first
    // failure.
    const bool ok = in.U64(message.id) && in.U8(status) && in.U32(srcWidth) &&
                    in.U32(srcHeight) && in.I64(result.dstWidth) && in.I64(result.dstHeight) &&
                    in.Texts(result.messages) && in.Text(result.dateTaken) &&
                    in.I32(result.quality) && in.U8(shrunk) &&
                    in.I64(result.encodedBytes) && in.I64(result.frames) && in.I32(result.encodedWidth) &&
                    in.I32(result.encodedHeight) && in.Bytes(message.tempPath) &&
                    in.Logs(message.logs) && in.U8(retiring) && in.Pixels(message.pixels) &&
                    in.Done();
    // Range checks come after the reads: the raw bytes go into locals and are converted only once
    // they are known valid.
    if (!ok || status > static_cast<std::uint8_t>(FileResult::Status::Kept) || retiring > 1 ||
        shrunk > 1)
        return false;
    result.shrunk = shrunk != 0;
    message.retiring = retiring != 0;
    result.status = static_cast<FileResult::Status>(status);
    result.srcWidth = static_cast<int>(static_cast<std::int32_t>(srcWidth));
    result.srcHeight = static_cast<int>(static_cast<std::int32_t>(srcHeight));
    return true;
}

// Used by SendFrame; the length is the payload size as 32 bits, least significant byte first.
std::string Frame(const std::string& payload) {
    std::string frame;
    frame.reserve(4 + payload.size());
    const auto size = static_cast<std::uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<char>(size >> (8 * i)));
    frame += payload;
    return frame;
}

// Reading by Next only moves m_start forward; the buffer is trimmed here, before new bytes come
// in.
void FrameReader::Append(const char* data, std::size_t size) {
    // Drop what has been consumed before the buffer grows again.
    if (m_start > 0 && m_start == m_buffer.size()) {
        m_buffer.clear();
        m_start = 0;
    } else if (m_start > 65536) {
        // More than 64 KiB has been consumed ahead of a partial frame. With m_start at 70000,
        // those 70000 bytes are dropped and the partial frame moves to the front.
        m_buffer.erase(0, m_start);
        m_start = 0;
    }
    m_buffer.append(data, size);
}

// Leaves m_start unchanged when it returns false, so a later Append and Next continue from the
// same frame.
bool FrameReader::Next(std::string& payload, wxString& error) {
    error.clear();
    if (Pending() < 4) return false;
    // The length is checked as soon as its 4 bytes are here, without waiting for a body that may
    // never be complete.
    const std::uint32_t size = LittleEndian32(m_buffer.data() + m_start);
    if (size > kMaxPayloadBytes) {
        error = TooLarge(size);
        return false;
    }
    // Pending() is at least 4 here, so subtracting 4 cannot wrap.
    if (Pending() - 4 < size) return false;
    payload.assign(m_buffer, m_start + 4, size);
    m_start += 4 + static_cast<std::size_t>(size);
    return true;
}

bool SendFrame(int fd, const std::string& payload, wxString& error) {
    const std::string frame = Frame(payload);
    const char* data = frame.data();
    std::size_t left = frame.size();
    while (left > 0) {
        // MSG_NOSIGNAL makes a closed peer show up as EPIPE in errno and not as SIGPIPE. send may
        // take only part of the frame, and the loop continues from where it stopped.
        const ssize_t sent = send(fd, data, left, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            error = wxString::Format("cannot send a message: %s", wxSysErrorMsgStr(errno));
            return false;
        }
        data += sent;
        left -= static_cast<std::size_t>(sent);
    }
    return true;
}

namespace {

// 1: all `size` bytes read; 0: the stream ended before the first byte;
// -1: it ended part-way or failed.
int ReadExactly(int fd, char* data, std::size_t size, wxString& error) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, data + got, size - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = wxString::Format("cannot read a message: %s", wxSysErrorMsgStr(errno));
            return -1;
        }
        if (n == 0) {
            if (got == 0) return 0;
            error = "the message stream ended in the middle of a message";
            return -1;
        }
        got += static_cast<std::size_t>(n);
    }
    return 1;
}

}  // namespace

bool ReceiveFrame(int fd, std::string& payload, wxString& error) {
    error.clear();
    char prefix[4];
    // A return of 0 means a clean end before any frame; error stays empty so the caller can tell
    // it from a broken stream.
    if (ReadExactly(fd, prefix, 4, error) != 1) return false;
    const std::uint32_t size = LittleEndian32(prefix);
    if (size > kMaxPayloadBytes) {
        error = TooLarge(size);
        return false;
    }
    payload.resize(size);
    // An empty payload needs no second read; Decode and PeekType then refuse it as having no type
    // byte.
    if (size == 0) return true;
    const int got = ReadExactly(fd, &payload[0], size, error);
    // The prefix was already read, so an end before the body's first byte still lands in the
    // middle of a message.
    if (got == 0) error = "the message stream ended in the middle of a message";
    return got == 1;
}

}  // namespace mivora::protocol

#include "formats/JpegWarnings.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

// jpeglib.h needs the definitions of stdio.h (FILE, size_t) first.
#include <jpeglib.h>
#include <jerror.h>

#include "formats/DecodeDamage.h"

namespace mivora {

namespace {

struct Reader {
    jpeg_error_mgr error;  // first, so that cinfo->err is the Reader
    jpeg_source_mgr source;
    std::jmp_buf failed;
    wxInputStream* stream = nullptr;
    std::vector<JOCTET> buffer;
    bool fileEnded = false;
    bool cutShort = false, corrupt = false;
    JpegWarnings* out = nullptr;
    int mostMessages = 0;
};

Reader& ReaderOf(j_common_ptr cinfo) { return *reinterpret_cast<Reader*>(cinfo->err); }
Reader& ReaderOf(j_decompress_ptr cinfo) { return *reinterpret_cast<Reader*>(cinfo->err); }

void ErrorExit(j_common_ptr cinfo) { std::longjmp(ReaderOf(cinfo).failed, 1); }

void OutputNothing(j_common_ptr) {}

void EmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;  // trace messages
    Reader& r = ReaderOf(cinfo);
    ++cinfo->err->num_warnings;
    switch (cinfo->err->msg_code) {
        case JWRN_HIT_MARKER:
            // A marker inside a scan: the end of a file cut short (the
            // source makes one up there), or one that should not be there.
            (r.fileEnded ? r.cutShort : r.corrupt) = true;
            break;
        case JWRN_HUFF_BAD_CODE:
        case JWRN_ARITH_BAD_CODE:
        case JWRN_MUST_RESYNC:
        case JWRN_NOT_SEQUENTIAL:
        case JWRN_BOGUS_PROGRESSION:
            r.corrupt = true;
            break;
        default:
            break;
    }
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    const wxString message = wxString::FromUTF8(text);
    if (r.out->messages.Index(message) == wxNOT_FOUND &&
        static_cast<int>(r.out->messages.size()) < r.mostMessages)
        r.out->messages.Add(message);
}

void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
    Reader& r = ReaderOf(cinfo);
    std::size_t got = 0;
    if (!r.fileEnded) {
        r.stream->Read(r.buffer.data(), r.buffer.size());
        got = r.stream->LastRead();
    }
    if (got == 0) {
        // As the toolkit's source does: end the data with a made-up
        // end-of-image marker, without a warning of our own (the messages
        // are the ones its decoding gave).
        r.fileEnded = true;
        r.buffer[0] = 0xFF;
        r.buffer[1] = JPEG_EOI;
        got = 2;
    }
    cinfo->src->next_input_byte = r.buffer.data();
    cinfo->src->bytes_in_buffer = got;
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
    jpeg_source_mgr* src = cinfo->src;
    while (count > static_cast<long>(src->bytes_in_buffer)) {
        count -= static_cast<long>(src->bytes_in_buffer);
        FillInputBuffer(cinfo);
        if (ReaderOf(cinfo).fileEnded) return;
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

void TermSource(j_decompress_ptr) {}

// Everything that setjmp's return may meet lives outside this function's
// frame (in `cinfo` and `reader`), so that a jump back leaves nothing
// half-made.
bool Decode(jpeg_decompress_struct& cinfo, Reader& reader) {
    if (setjmp(reader.failed)) return false;
    jpeg_create_decompress(&cinfo);
    cinfo.src = &reader.source;
    jpeg_read_header(&cinfo, TRUE);
    cinfo.scale_num = 1;
    cinfo.scale_denom = 8;
    cinfo.dct_method = JDCT_IFAST;
    cinfo.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&cinfo);
    const JDIMENSION stride = cinfo.output_width * static_cast<JDIMENSION>(cinfo.output_components);
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo),
                                                JPOOL_IMAGE, stride, 1);
    while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, row, 1);
    jpeg_finish_decompress(&cinfo);
    return true;
}

}  // namespace

JpegWarnings ReadJpegWarnings(wxInputStream& stream, int mostMessages) {
    JpegWarnings result;
    Reader reader;
    reader.stream = &stream;
    reader.buffer.resize(1 << 16);
    reader.out = &result;
    reader.mostMessages = mostMessages;
    jpeg_decompress_struct cinfo{};
    cinfo.err = jpeg_std_error(&reader.error);
    reader.error.error_exit = ErrorExit;
    reader.error.emit_message = EmitMessage;
    reader.error.output_message = OutputNothing;
    reader.source.init_source = InitSource;
    reader.source.fill_input_buffer = FillInputBuffer;
    reader.source.skip_input_data = SkipInputData;
    reader.source.resync_to_restart = jpeg_resync_to_restart;
    reader.source.term_source = TermSource;
    reader.source.next_input_byte = nullptr;
    reader.source.bytes_in_buffer = 0;
    result.read = Decode(cinfo, reader);
    jpeg_destroy_decompress(&cinfo);
    // Data asked for past the end of the file: the picture is incomplete.
    result.damage = reader.cutShort || reader.fileEnded ? CutShortReason()
                    : reader.corrupt ? CorruptDataReason()
                                     : wxString();
    return result;
}

}  // namespace mivora

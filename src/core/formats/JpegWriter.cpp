#include "formats/JpegWriter.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace mivora {

namespace {

constexpr std::size_t kChunk = 65536;

struct Destination {
    jpeg_destination_mgr manager;
    wxOutputStream* out;
    std::vector<JOCTET> buffer;
    bool failed;
};

void InitDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    dest->manager.next_output_byte = dest->buffer.data();
    dest->manager.free_in_buffer = dest->buffer.size();
}

boolean EmptyBuffer(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    dest->out->Write(dest->buffer.data(), dest->buffer.size());
    if (dest->out->LastWrite() != dest->buffer.size()) dest->failed = true;
    dest->manager.next_output_byte = dest->buffer.data();
    dest->manager.free_in_buffer = dest->buffer.size();
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    const std::size_t used = dest->buffer.size() - dest->manager.free_in_buffer;
    if (used == 0) return;
    dest->out->Write(dest->buffer.data(), used);
    if (dest->out->LastWrite() != used) dest->failed = true;
}

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr cinfo) {
    auto* error = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, error->message);
    std::longjmp(error->jump, 1);
}

void NoMessages(j_common_ptr) {}

// The sampling factors of the luminance component (the chroma ones stay 1).
void SetSubsampling(jpeg_compress_struct& cinfo, JpegSubsampling subsampling) {
    int h = 2, v = 2;
    switch (subsampling) {
        case JpegSubsampling::S444: h = v = 1; break;
        case JpegSubsampling::S422: h = 2; v = 1; break;
        default: return;  // jpeg_set_defaults' 2 x 2
    }
    cinfo.comp_info[0].h_samp_factor = h;
    cinfo.comp_info[0].v_samp_factor = v;
}

}  // namespace

bool NeedsOwnJpegWriter(const JpegWriteOptions& options) {
    return options.progressive || options.optimize ||
           options.subsampling != JpegSubsampling::Default;
}

bool WriteJpeg(const wxImage& image, const JpegWriteOptions& options, wxOutputStream& out,
               wxString& error) {
    if (!image.IsOk()) {
        error = "no image to encode";
        return false;
    }
    jpeg_compress_struct cinfo;
    ErrorManager errors;
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = OnError;
    errors.pub.output_message = NoMessages;
    errors.message[0] = '\0';
    Destination dest;
    dest.out = &out;
    dest.buffer.resize(kChunk);
    dest.failed = false;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&cinfo);
        error = wxString::Format("libjpeg: %s", errors.message);
        return false;
    }
    jpeg_create_compress(&cinfo);
    dest.manager.init_destination = InitDestination;
    dest.manager.empty_output_buffer = EmptyBuffer;
    dest.manager.term_destination = TermDestination;
    cinfo.dest = &dest.manager;

    // As the toolkit's saver sets it up, then the settings it lacks.
    cinfo.image_width = static_cast<JDIMENSION>(image.GetWidth());
    cinfo.image_height = static_cast<JDIMENSION>(image.GetHeight());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    if (options.quality > 0) jpeg_set_quality(&cinfo, options.quality, TRUE);
    if (options.dpi > 0) {
        cinfo.density_unit = 1;  // dots per inch
        cinfo.X_density = cinfo.Y_density = static_cast<UINT16>(options.dpi);
    }
    SetSubsampling(cinfo, options.subsampling);
    cinfo.optimize_coding = options.optimize || options.progressive ? TRUE : FALSE;
    if (options.progressive) jpeg_simple_progression(&cinfo);

    jpeg_start_compress(&cinfo, TRUE);
    const unsigned char* rgb = image.GetData();
    const std::size_t stride = static_cast<std::size_t>(image.GetWidth()) * 3;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb + stride * cinfo.next_scanline);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    if (dest.failed) {
        error = "cannot write the encoded bytes";
        return false;
    }
    return true;
}

}  // namespace mivora

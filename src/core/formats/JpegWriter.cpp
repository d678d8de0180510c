#include "formats/JpegWriter.h"

#include <csetjmp>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include <jpeglib.h>

namespace mivora {

namespace {

constexpr std::size_t kChunk = 65536;

// The progressive script's bands after the first two AC coefficients, and
// the quality from which the luminance leaves out two bits rather than one.
constexpr int kLumaBands[][2] = {{3, 3}, {4, 8}, {9, 20}, {21, 63}};
constexpr int kChromaBands[][2] = {{3, 8}, {9, 63}};
constexpr int kTwoBitQuality = 90;

// The quantisation tables for photographs (natural order), at quality 50;
// other qualities scale them as libjpeg scales its standard tables. The
// standard tables (the JPEG standard's example, made for viewing at a set
// distance) quantise the high frequencies of the luminance up to six times
// as coarsely as its lowest ones, and the chroma up to 99; on photographs
// that spends the bytes where the eye and the error measures gain least.
// These are the standard tables flattened: each entry the geometric mean of
// the standard one and a flat 16 (the luminance with the standard weight
// 0.4, the chroma 0.6), then scaled so that a quality gives about the
// standard tables' fidelity (0.1-0.25 dB below their PSNR from quality 60
// to 75, above it from 80). On photographs at a long edge of 1280 that is
// 6-11 % fewer bytes at the same PSNR and 6-15 % at the same SSIM, at
// every quality from 60 to 95 (bench/README.md).
constexpr unsigned int kPhotoLuma[64] = {
    23, 20, 19, 23, 27, 33, 37, 39,
    21, 21, 22, 25, 28, 39, 39, 38,
    22, 21, 23, 27, 33, 38, 41, 38,
    22, 24, 26, 29, 37, 46, 44, 40,
    24, 26, 32, 38, 41, 50, 49, 43,
    27, 32, 38, 40, 44, 49, 51, 47,
    36, 40, 44, 46, 49, 52, 52, 48,
    42, 47, 47, 48, 50, 48, 49, 48,
};
constexpr unsigned int kPhotoChroma[64] = {
    28, 29, 35, 52, 81, 81, 81, 81,
    29, 32, 36, 64, 81, 81, 81, 81,
    35, 36, 58, 81, 81, 81, 81, 81,
    52, 64, 81, 81, 81, 81, 81, 81,
    81, 81, 81, 81, 81, 81, 81, 81,
    81, 81, 81, 81, 81, 81, 81, 81,
    81, 81, 81, 81, 81, 81, 81, 81,
    81, 81, 81, 81, 81, 81, 81, 81,
};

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

// The progressive scans. A script decides only how the coefficients are
// entropy coded, never their values, so every script decodes to the same
// pixels; this one was chosen by measuring each band and depth of the
// spectrum on photographs (bench/README.md), and with optimised tables it
// is about 2 % smaller than libjpeg's standard script:
//  - the luminance DC alone, the two chroma DCs together: a scan of one
//    component codes its blocks row by row, so each DC is predicted from
//    its left neighbour rather than from the far corner of the last MCU;
//  - the first two AC coefficients of every component in a scan each: they
//    carry most of the picture, and a table of their own codes them best;
//  - the rest of the chroma whole, in two bands;
//  - the rest of the luminance in four bands without its lowest bits, then
//    those bits one refinement scan each: two bits at high qualities, where
//    the small coefficients are many, one below.
// The scans go from the coarse to the fine (the DCs, the lowest
// coefficients, the rest at reduced precision, its last bits), so that a
// browser's early pictures are whole.
std::vector<jpeg_scan_info> ProgressiveScript(int quality) {
    const int lumaAl = quality >= kTwoBitQuality ? 2 : 1;
    std::vector<jpeg_scan_info> script;
    const auto scan = [&](std::initializer_list<int> components, int ss, int se, int ah, int al) {
        jpeg_scan_info info{};
        for (int component : components) info.component_index[info.comps_in_scan++] = component;
        info.Ss = ss;
        info.Se = se;
        info.Ah = ah;
        info.Al = al;
        script.push_back(info);
    };
    scan({0}, 0, 0, 0, 0);
    scan({1, 2}, 0, 0, 0, 0);
    for (int component : {0, 1, 2}) {
        scan({component}, 1, 1, 0, 0);
        scan({component}, 2, 2, 0, 0);
    }
    for (const auto& band : kLumaBands) scan({0}, band[0], band[1], 0, lumaAl);
    for (int component : {1, 2})
        for (const auto& band : kChromaBands) scan({component}, band[0], band[1], 0, 0);
    for (int bit = lumaAl; bit > 0; --bit) scan({0}, kLumaBands[0][0], 63, bit, bit - 1);
    return script;
}

}  // namespace

bool NeedsOwnJpegWriter(const JpegWriteOptions& options) {
    return options.progressive || options.optimize || options.photoTables ||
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
    // Kept until the compression ends (libjpeg reads it as it goes), and made
    // before the jump point, which must not skip a destructor.
    const std::vector<jpeg_scan_info> script =
        options.progressive ? ProgressiveScript(options.quality > 0 ? options.quality : 75)
                            : std::vector<jpeg_scan_info>();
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
    if (options.photoTables) {
        const int scale = jpeg_quality_scaling(options.quality > 0 ? options.quality : 75);
        jpeg_add_quant_table(&cinfo, 0, kPhotoLuma, scale, TRUE);
        jpeg_add_quant_table(&cinfo, 1, kPhotoChroma, scale, TRUE);
    } else if (options.quality > 0) {
        jpeg_set_quality(&cinfo, options.quality, TRUE);
    }
    if (options.dpi > 0) {
        cinfo.density_unit = 1;  // dots per inch
        cinfo.X_density = cinfo.Y_density = static_cast<UINT16>(options.dpi);
    }
    SetSubsampling(cinfo, options.subsampling);
    cinfo.optimize_coding = options.optimize || options.progressive ? TRUE : FALSE;
    if (!script.empty()) {
        cinfo.scan_info = script.data();
        cinfo.num_scans = static_cast<int>(script.size());
    }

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

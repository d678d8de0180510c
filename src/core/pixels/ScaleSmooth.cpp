#include "pixels/ScaleSmooth.h"

#include "pixels/ScaleLanczos.h"

namespace mivora {

// An image that has both a mask and alpha (the toolkit loads a 32-bit icon
// or cursor with its AND mask beside its alpha) keeps its alpha elsewhere;
// the toolkit's InitAlpha would refuse it ("image already has an alpha
// channel").
void MaskIntoAlpha(wxImage& image) {
    if (!image.HasAlpha()) {
        image.InitAlpha();
        return;
    }
    const unsigned char r = image.GetMaskRed(), g = image.GetMaskGreen(), b = image.GetMaskBlue();
    const unsigned char* rgb = image.GetData();
    unsigned char* alpha = image.GetAlpha();
    const long long pixels = static_cast<long long>(image.GetWidth()) * image.GetHeight();
    for (long long i = 0; i < pixels; ++i, rgb += 3)
        if (rgb[0] == r && rgb[1] == g && rgb[2] == b) alpha[i] = wxIMAGE_ALPHA_TRANSPARENT;
    image.SetMask(false);
}

wxImage ScaleSmooth(wxImage& image, int width, int height, ResizeFilter filter) {
    if (!image.IsOk() || width <= 0 || height <= 0) return wxImage();
    if (image.GetWidth() == width && image.GetHeight() == height) return image;
    if (image.HasMask()) MaskIntoAlpha(image);
    if (filter == ResizeFilter::Lanczos) return ScaleLanczos(image, width, height);
    return image.Scale(width, height, static_cast<wxImageResizeQuality>(filter));
}

}  // namespace mivora

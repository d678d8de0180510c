#include "pixels/ScaleSmooth.h"

#include "pixels/ScaleLanczos.h"

namespace mivora {

wxImage ScaleSmooth(wxImage& image, int width, int height, ResizeFilter filter) {
    if (!image.IsOk() || width <= 0 || height <= 0) return wxImage();
    if (image.GetWidth() == width && image.GetHeight() == height) return image;
    if (image.HasMask()) image.InitAlpha();
    if (filter == ResizeFilter::Lanczos) return ScaleLanczos(image, width, height);
    return image.Scale(width, height, static_cast<wxImageResizeQuality>(filter));
}

}  // namespace mivora

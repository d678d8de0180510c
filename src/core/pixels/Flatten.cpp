/*
 * Composites the picture onto white in place: first the alpha plane is blended and dropped, then
 * pixels of the mask colour become white and the mask is switched off.
 */
#include "pixels/Flatten.h"

namespace mivora {

void FlattenOntoWhite(wxImage& image) {
    if (!image.IsOk()) return;
    unsigned char* rgb = image.GetData();
    const long long pixels = static_cast<long long>(image.GetWidth()) * image.GetHeight();
    if (image.HasAlpha()) {
        const unsigned char* alpha = image.GetAlpha();
        for (long long i = 0; i < pixels; ++i) {
            const unsigned a = alpha[i];
            if (a == 255) continue;
            for (int c = 0; c < 3; ++c) {
                unsigned char& v = rgb[3 * i + c];
                // Adding 127 rounds to nearest: colour 0 at alpha 128 gives (0 + 32385 + 127) /
                // 255 = 127.
                v = static_cast<unsigned char>((v * a + 255u * (255u - a) + 127u) / 255u);
            }
        }
        image.ClearAlpha();
    }
    if (image.HasMask()) {
        const unsigned char r = image.GetMaskRed(), g = image.GetMaskGreen(),
                            b = image.GetMaskBlue();
        for (long long i = 0; i < pixels; ++i) {
            unsigned char* p = rgb + 3 * i;
            // The test sees colours already blended, so a pixel that blending turned into the mask
            // colour also turns white.
            if (p[0] == r && p[1] == g && p[2] == b) p[0] = p[1] = p[2] = 255;
        }
        image.SetMask(false);
    }
}

}  // namespace mivora

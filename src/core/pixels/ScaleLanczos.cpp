#include "pixels/ScaleLanczos.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace mivora {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLobes = 3.0;

double Sinc(double x) {
    if (x == 0.0) return 1.0;
    const double px = kPi * x;
    return std::sin(px) / px;
}

double Lanczos(double t) {
    t = std::fabs(t);
    return t < kLobes ? Sinc(t) * Sinc(t / kLobes) : 0.0;
}

// The source pixels and weights of every output pixel along one axis.
struct Taps {
    std::vector<int> first;       // the first source pixel of output i
    std::vector<int> count;       // how many
    std::vector<float> weights;   // `count[i]` of them from offset[i]
    std::vector<std::size_t> offset;
};

Taps MakeTaps(int source, int target) {
    Taps taps;
    taps.first.resize(target);
    taps.count.resize(target);
    taps.offset.resize(target);
    const double ratio = static_cast<double>(source) / target;
    const double scale = std::max(1.0, ratio);  // the kernel widens to shrink
    const double support = kLobes * scale;
    std::vector<double> w;
    for (int i = 0; i < target; ++i) {
        const double centre = (i + 0.5) * ratio;
        const int lo = std::max(0, static_cast<int>(std::floor(centre - support)));
        const int hi = std::min(source - 1, static_cast<int>(std::ceil(centre + support)));
        w.clear();
        double sum = 0;
        for (int j = lo; j <= hi; ++j) {
            const double v = Lanczos((j + 0.5 - centre) / scale);
            w.push_back(v);
            sum += v;
        }
        // Trim the zero weights at the ends, so the loops touch only what counts.
        int begin = 0, end = static_cast<int>(w.size());
        while (begin < end - 1 && w[begin] == 0.0) ++begin;
        while (end - 1 > begin && w[end - 1] == 0.0) --end;
        taps.first[i] = lo + begin;
        taps.count[i] = end - begin;
        taps.offset[i] = taps.weights.size();
        for (int k = begin; k < end; ++k)
            taps.weights.push_back(static_cast<float>(sum != 0.0 ? w[k] / sum : 0.0));
    }
    return taps;
}

// Rounded to the nearest level (half up: libm's nearbyint is a call of its
// own for every sample on the base instruction set).
unsigned char Clamp8(float v) {
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255 : static_cast<unsigned char>(static_cast<int>(v + 0.5f));
}

// One row across, `Channels` samples a pixel: the loops the compiler can
// unroll and keep in registers.
template <int Channels>
void Across(const Taps& taps, const float* line, int width, float* out) {
    for (int x = 0; x < width; ++x) {
        const float* w = taps.weights.data() + taps.offset[x];
        const float* p = line + static_cast<std::size_t>(taps.first[x]) * Channels;
        float sum[Channels] = {};
        for (int k = 0; k < taps.count[x]; ++k, p += Channels)
            for (int c = 0; c < Channels; ++c) sum[c] += w[k] * p[c];
        for (int c = 0; c < Channels; ++c) out[x * Channels + c] = sum[c];
    }
}

}  // namespace

wxImage ScaleLanczos(const wxImage& source, int width, int height) {
    if (!source.IsOk() || width <= 0 || height <= 0) return wxImage();
    wxImage image = source;
    if (image.HasMask()) {
        image = source.Copy();
        image.InitAlpha();
    }
    const int sw = image.GetWidth(), sh = image.GetHeight();
    const bool alpha = image.HasAlpha();
    const int channels = alpha ? 4 : 3;
    const unsigned char* rgb = image.GetData();
    const unsigned char* a = alpha ? image.GetAlpha() : nullptr;
    const Taps across = MakeTaps(sw, width);
    const Taps down = MakeTaps(sh, height);

    // Across: every source row to `width` pixels, colours premultiplied by
    // their alpha.
    std::vector<float> rows(static_cast<std::size_t>(sh) * width * channels);
    std::vector<float> line(static_cast<std::size_t>(sw) * channels);
    for (int y = 0; y < sh; ++y) {
        const unsigned char* in = rgb + static_cast<std::size_t>(y) * sw * 3;
        const unsigned char* inAlpha = a ? a + static_cast<std::size_t>(y) * sw : nullptr;
        if (!inAlpha) {
            for (std::size_t i = 0; i < static_cast<std::size_t>(sw) * 3; ++i) line[i] = in[i];
        } else {
            for (int x = 0; x < sw; ++x) {
                const float opacity = inAlpha[x] / 255.0f;
                for (int c = 0; c < 3; ++c) line[x * channels + c] = in[3 * x + c] * opacity;
                line[x * channels + 3] = inAlpha[x];
            }
        }
        float* out = rows.data() + static_cast<std::size_t>(y) * width * channels;
        if (alpha)
            Across<4>(across, line.data(), width, out);
        else
            Across<3>(across, line.data(), width, out);
    }

    // Down: every output row from the rows above.
    wxImage result(width, height, false);
    if (!result.IsOk()) return wxImage();
    if (alpha) result.SetAlpha();
    unsigned char* outRgb = result.GetData();
    unsigned char* outAlpha = alpha ? result.GetAlpha() : nullptr;
    std::vector<float> sum(static_cast<std::size_t>(width) * channels);
    for (int y = 0; y < height; ++y) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        const float* w = down.weights.data() + down.offset[y];
        for (int k = 0; k < down.count[y]; ++k) {
            const float* row =
                rows.data() + static_cast<std::size_t>(down.first[y] + k) * width * channels;
            const float weight = w[k];
            for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += weight * row[i];
        }
        unsigned char* out = outRgb + static_cast<std::size_t>(y) * width * 3;
        if (!alpha) {
            for (std::size_t i = 0; i < sum.size(); ++i) out[i] = Clamp8(sum[i]);
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const float* s = sum.data() + static_cast<std::size_t>(x) * channels;
            const unsigned char opacity = Clamp8(s[3]);
            outAlpha[static_cast<std::size_t>(y) * width + x] = opacity;
            // Back from premultiplied; a fully transparent pixel keeps black.
            const float scale = s[3] > 0.5f ? 255.0f / s[3] : 0.0f;
            for (int c = 0; c < 3; ++c) out[3 * x + c] = Clamp8(s[c] * scale);
        }
    }
    return result;
}

}  // namespace mivora

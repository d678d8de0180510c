// Times the program's own filters (row pointers into GetData()) against the
// plain per-pixel accessor loops (GetRed/GetGreen/GetBlue + SetRGB) on one
// large image, and checks that both give the same bytes.
//
// Built with the project (bench/CMakeLists.txt); run:
//   build/bench/filters_bench [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <wx/image.h>
#include <wx/init.h>

#include "pixels/ImageFilters.h"

namespace {

wxImage AccessorNegative(const wxImage& src) {
    wxImage out = src;
    // Each channel is complemented with ~, which promotes the byte to int; SetRGB takes it back as
    // an unsigned char, so only the low 8 bits remain, e.g. red 200 gives ~200 = -201, stored as
    // 55, which is 255 - 200.
    for (int y = 0; y < src.GetHeight(); ++y)
        for (int x = 0; x < src.GetWidth(); ++x)
            out.SetRGB(x, y, ~src.GetRed(x, y), ~src.GetGreen(x, y), ~src.GetBlue(x, y));
    return out;
}

wxImage AccessorMirror(const wxImage& src) {
    // The output starts as a copy of the source so that it already has the right size and any
    // alpha; the loops then overwrite every RGB value.
    wxImage out = src;
    const int w = src.GetWidth();
    // Pixel x of each row lands at w - 1 - x, e.g. with w = 5120, x = 0 goes to 5119.
    for (int y = 0; y < src.GetHeight(); ++y)
        for (int x = 0; x < w; ++x)
            out.SetRGB(w - 1 - x, y, src.GetRed(x, y), src.GetGreen(x, y), src.GetBlue(x, y));
    return out;
}

wxImage AccessorFlip(const wxImage& src) {
    wxImage out = src;
    // Row y lands at h - 1 - y, so the rows swap end for end while each row keeps its own order.
    const int h = src.GetHeight();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < src.GetWidth(); ++x)
            out.SetRGB(x, h - 1 - y, src.GetRed(x, y), src.GetGreen(x, y), src.GetBlue(x, y));
    return out;
}

// Best wall time of `runs` calls, in milliseconds; the last result goes to *out.
double BestMs(int runs, const std::function<wxImage()>& op, wxImage* out) {
    // The best time starts far above any real timing so that the first run always replaces it.
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        *out = op();
        const auto t1 = std::chrono::steady_clock::now();
        // Keeping the minimum rather than the mean leaves out runs slowed by other load on the
        // machine.
        best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return best;
}

bool SameBytes(const wxImage& a, const wxImage& b) {
    // Images of different size or alpha presence never compare equal; this check also keeps the
    // memcmp calls below within both buffers.
    if (a.GetSize() != b.GetSize() || a.HasAlpha() != b.HasAlpha()) return false;
    const std::size_t n = static_cast<std::size_t>(a.GetWidth()) * a.GetHeight();
    // The RGB data is packed at 3 bytes per pixel, e.g. 5120 x 2880 gives 44,236,800 bytes.
    if (std::memcmp(a.GetData(), b.GetData(), 3 * n) != 0) return false;
    return !a.HasAlpha() || std::memcmp(a.GetAlpha(), b.GetAlpha(), n) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    wxInitializer init;
    // Exits with 2 when the toolkit cannot start, so a caller can tell that apart from a mismatch,
    // which gives 1.
    if (!init.IsOk()) return 2;
    const int width = 5120, height = 2880;
    // A count of 0, a negative one or an unparsable one becomes 1 run, so BestMs always runs at
    // least once.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    wxImage src(width, height, false);
    unsigned char* data = src.GetData();
    // A fixed seed gives the same noise on every run, so the timings of different builds compare
    // like with like.
    std::srand(1);
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height * 3; ++i)
        data[i] = static_cast<unsigned char>(std::rand());

    const ImageFilters filters;
    // Each entry pairs the accessor version and the row version of one filter, so both are timed
    // on the same source and their last results are compared.
    struct Op {
        const char* name;
        std::function<wxImage()> accessor, rows;
    } ops[] = {
        {"ColorReversal", [&] { return AccessorNegative(src); }, [&] { return filters.ColorReversal(src); }},
        {"LRReversal", [&] { return AccessorMirror(src); }, [&] { return filters.LRReversal(src); }},
        {"TDReversal", [&] { return AccessorFlip(src); }, [&] { return filters.TDReversal(src); }},
    };

    std::printf("%d x %d RGB, best of %d runs\n", width, height, runs);
    {
        // The floor for any filter that returns a new image: one Copy().
        wxImage copy;
        std::printf("%-14s %12s %12.1f\n", "Copy() alone", "", BestMs(runs, [&] { return src.Copy(); }, &copy));
    }
    std::printf("%-14s %12s %12s %8s %s\n", "filter", "accessor ms", "rows ms", "speedup", "same");
    bool allSame = true;
    for (const Op& op : ops) {
        wxImage a, r;
        const double accessorMs = BestMs(runs, op.accessor, &a);
        const double rowsMs = BestMs(runs, op.rows, &r);
        const bool same = SameBytes(a, r);
        allSame = allSame && same;
        std::printf("%-14s %12.1f %12.1f %7.1fx %s\n", op.name, accessorMs, rowsMs,
                    accessorMs / rowsMs, same ? "yes" : "NO");
    }
    // The exit code is 0 only when every filter matched its accessor version byte for byte.
    return allSame ? 0 : 1;
}

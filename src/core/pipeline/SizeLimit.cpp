#include "pipeline/SizeLimit.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include <wx/intl.h>

#include "pipeline/ConversionSteps.h"
#include "pixels/ScaleSmooth.h"

namespace mivora {

namespace {

std::atomic<long long> g_encodes{0};

// The quality the search varies for `format` with `options`, as its row
// declares it; null for a format without one, or written losslessly.
const EncoderSetting* Searched(wxBitmapType format, const EncodeOptions& options) {
    const FormatRow* row = FindFormat(format);
    return row ? SearchedQuality(*row, options.encoders) : nullptr;
}

// One encode with its metadata: the bytes, or the failure in `result`.
struct Attempt {
    bool ok = false;
    wxMemoryOutputStream bytes;
    FileResult result;
    long long Size() const { return static_cast<long long>(bytes.GetLength()); }
};
using AttemptPtr = std::unique_ptr<Attempt>;

class Encoder {
public:
    Encoder(wxImageHandler& handler, const ConversionPlan& plan, const SourceMetadata& metadata,
            bool converted)
        : m_handler(handler), m_plan(plan), m_metadata(metadata), m_converted(converted) {}

    AttemptPtr Encode(const wxImage& picture, const EncodeOptions& options) {
        ++g_encodes;
        auto attempt = std::make_unique<Attempt>();
        const wxBitmapType format = m_handler.GetType();
        const EmbeddedMetadata embed =
            EmbedStep(picture, format, m_plan, m_metadata, m_converted, attempt->result);
        wxImage work = picture;
        attempt->ok = EncodeStep(work, m_handler, options, attempt->bytes, attempt->result, embed);
        if (attempt->ok)
            MetadataStep(attempt->bytes, format, m_plan, m_metadata, m_converted, attempt->result);
        return attempt;
    }

private:
    wxImageHandler& m_handler;
    const ConversionPlan& m_plan;
    const SourceMetadata& m_metadata;
    bool m_converted;
};

// `attempt`'s bytes into `encoded`, its messages (or its failure) into `result`.
bool Take(const Attempt& attempt, wxMemoryOutputStream& encoded, FileResult& result) {
    for (const wxString& message : attempt.result.messages) result.messages.Add(message);
    if (!attempt.ok) {
        result.status = FileResult::Status::Failed;
        return false;
    }
    const wxStreamBuffer* buffer = attempt.bytes.GetOutputStreamBuffer();
    encoded.Write(buffer->GetBufferStart(), static_cast<std::size_t>(attempt.Size()));
    return true;
}

// Where the search measures a quality: the file's log size is close to a
// straight line over it. For JPEG that is the log of libjpeg's inverse
// quantiser scale (5000 / q below 50, 200 - 2q from 50 on), against which
// the size of a photograph grows at about 0.6; for the other encoders the
// quality itself, with about 4 % more bytes a step.
struct QualityScale {
    bool jpeg = false;
    double Position(int quality) const {
        if (!jpeg) return quality;
        const double scale = quality < 50 ? 5000.0 / quality : 200.0 - 2.0 * quality;
        return -std::log(std::max(scale, 0.5));
    }
    // The (fractional) quality at `position`.
    double Quality(double position) const {
        if (!jpeg) return position;
        const double scale = std::exp(-position);
        return scale <= 100 ? (200.0 - scale) / 2.0 : 5000.0 / scale;
    }
    double TypicalSlope() const { return jpeg ? 0.6 : 0.04; }
};

// The slope of log size against the position through two qualities tried,
// or the typical one when they do not give a rising slope.
double Slope(const std::map<int, long long>& sizes, const QualityScale& scale, int a, int b) {
    const auto pa = sizes.find(a), pb = sizes.find(b);
    if (pa == sizes.end() || pb == sizes.end() || a == b) return scale.TypicalSlope();
    const double slope = (std::log(static_cast<double>(pb->second)) -
                          std::log(static_cast<double>(pa->second))) /
                         (scale.Position(b) - scale.Position(a));
    return slope > scale.TypicalSlope() / 20 ? slope : scale.TypicalSlope();
}

// The next quality to try inside (fits, tooBig), from the sizes known so
// far: the log-size interpolation between the qualities either side of the
// limit, or, with one side known, an extrapolation from its two nearest
// qualities (the typical slope when there is one); halving when asked. When
// the estimate falls next to the quality just tried, its neighbour is tried,
// which settles the answer in one encode.
int NextQuality(const std::map<int, long long>& sizes, const QualityScale& scale, int fits,
                int tooBig, int last, long long limit, bool halve) {
    const int mid = fits + (tooBig - fits) / 2;
    const auto above = sizes.find(tooBig);
    const auto below = sizes.find(fits);
    const bool hasAbove = above != sizes.end(), hasBelow = below != sizes.end();
    if (halve || (!hasAbove && !hasBelow)) return mid;
    const double target = std::log(static_cast<double>(limit));
    double position;
    if (hasAbove && hasBelow) {
        position = scale.Position(fits) +
                   (target - std::log(static_cast<double>(below->second))) /
                       Slope(sizes, scale, fits, tooBig);
    } else if (hasAbove) {
        const auto next = std::next(above);
        const int other = next != sizes.end() ? next->first : tooBig;
        position = scale.Position(tooBig) +
                   (target - std::log(static_cast<double>(above->second))) /
                       Slope(sizes, scale, tooBig, other);
    } else {
        const int other = below != sizes.begin() ? std::prev(below)->first : fits;
        position = scale.Position(fits) +
                   (target - std::log(static_cast<double>(below->second))) /
                       Slope(sizes, scale, other, fits);
    }
    const double guess = scale.Quality(position);
    if (!std::isfinite(guess)) return mid;
    // Just fitted, and the next quality up is estimated (nearly) too big;
    // or just too big, and the next one down is estimated to fit.
    if (last == fits && guess < fits + 1.5) return fits + 1;
    if (last == tooBig && guess >= tooBig - 1.5) return tooBig - 1;
    // Elsewhere a little below the estimate, so that a good one fits and is
    // then closed from below.
    const double margin = hasAbove && hasBelow ? 0.3 : 1.0;
    return std::clamp(static_cast<int>(std::floor(guess - margin)), fits + 1, tooBig - 1);
}

// The highest quality in [lowest, highest] whose file fits at one picture
// size, in `best`. Without one, `best` is null; `smallest` is then the size
// at `lowest`, or `failure` the encoder's failure.
void SearchQuality(Encoder& encoder, const wxImage& picture, EncodeOptions options,
                   const EncoderSetting& setting, int lowest, int highest, long long limit,
                   bool lowestFirst, AttemptPtr& best, int& quality, long long& smallest,
                   AttemptPtr& failure) {
    std::map<int, long long> sizes;
    const QualityScale scale{setting.curve == QualityCurve::JpegQuantiser};
    int fits = lowest - 1, tooBig = highest + 1;
    bool halveNext = false, guessed = false, neighbour = false;
    int next = lowestFirst ? lowest : highest;
    for (int encodes = 0; tooBig - fits > 1 && encodes < kMaxEncodesPerSize; ++encodes) {
        options.encoders.Set(setting.member, next);
        AttemptPtr attempt = encoder.Encode(picture, options);
        if (!attempt->ok) {
            failure = std::move(attempt);
            best.reset();
            return;
        }
        const long long size = attempt->Size();
        sizes[next] = size;
        const int before = tooBig - fits;
        if (size <= limit) {
            fits = next;
            best = std::move(attempt);
        } else {
            tooBig = next;
            if (next == lowest) {
                smallest = size;
                return;  // not even the lowest fits
            }
        }
        // Between two known sizes, a guess that did not halve the interval
        // is followed by a halving (a step to a neighbour is no guess).
        const bool bracketed = sizes.count(fits) && sizes.count(tooBig);
        halveNext = bracketed && guessed && !halveNext && !neighbour &&
                    (tooBig - fits) * 2 > before;
        guessed = true;
        const int last = next;
        next = NextQuality(sizes, scale, fits, tooBig, last, limit, halveNext);
        neighbour = next == last + 1 || next == last - 1;
        if (fits < lowest) next = std::max(next, lowest);
    }
    if (best) quality = fits;
}

// The picture made smaller: each side times `factor`, at least 1. Averaged
// whatever the plan's filter: sampling would add aliasing to a picture that
// is being squeezed already.
wxImage Smaller(wxImage& picture, double factor) {
    const int width = std::max(1, static_cast<int>(std::lround(picture.GetWidth() * factor)));
    const int height = std::max(1, static_cast<int>(std::lround(picture.GetHeight() * factor)));
    return ScaleSmooth(picture, width, height, ResizeFilter::High);
}

double ShrinkFactor(long long size, long long limit) {
    return std::clamp(std::sqrt(static_cast<double>(limit) / static_cast<double>(size)) * 0.95,
                      0.5, 0.9);
}

}  // namespace

long long SizeLimitEncodeCount() { return g_encodes.load(); }

int EncoderQuality(const EncodeOptions& options, wxBitmapType format) {
    const EncoderSetting* quality = Searched(format, options);
    if (!quality) return 0;
    const long set = options.encoders.Get(quality->member);
    return set != quality->defaultValue ? static_cast<int>(set) : quality->quality;
}

bool EncodeWithinLimit(const wxImage& image, wxImageHandler& handler, const ConversionPlan& plan,
                       const SourceMetadata& metadata, bool converted,
                       wxMemoryOutputStream& encoded, FileResult& result) {
    const wxBitmapType format = handler.GetType();
    Encoder encoder(handler, plan, metadata, converted);
    const long long limit = plan.encode.maxBytes;
    result.quality = EncoderQuality(plan.encode, format);
    if (limit <= 0) return Take(*encoder.Encode(image, plan.encode), encoded, result);

    const int highest = result.quality;
    // The floor, on the quality's own scale and within its range: below it
    // the picture is made smaller instead.
    const EncoderSetting* searched = Searched(format, plan.encode);
    const int floor = std::max(plan.encode.minQuality, searched ? static_cast<int>(searched->low) : 1);
    const int lowest = std::min(floor, highest);
    wxImage picture = image;
    long long smallest = 0;
    for (int step = 0; step <= kMaxShrinkSteps; ++step) {
        AttemptPtr best, failure;
        if (highest > 0) {
            int quality = 0;
            SearchQuality(encoder, picture, plan.encode, *searched, lowest, highest, limit, step > 0,
                          best, quality, smallest, failure);
            if (best) result.quality = quality;
        } else {
            // The variants of a format without a quality, smallest last:
            // the run's own, then those its row offers.
            std::vector<EncodeOptions> variants;
            const EncodeOptions& options = plan.encode;
            if (step == 0) variants.push_back(options);
            const FormatRow* row = FindFormat(format);
            if (row && row->smallerValues) {
                for (const EncoderValues& values : row->smallerValues(options.encoders, step == 0)) {
                    variants.push_back(options);
                    variants.back().encoders = values;
                }
            } else if (step > 0) {
                variants.push_back(options);
            }
            for (std::size_t i = 0; i < variants.size() && !best && !failure; ++i) {
                AttemptPtr attempt = encoder.Encode(picture, variants[i]);
                if (!attempt->ok) failure = std::move(attempt);
                else if (attempt->Size() <= limit) best = std::move(attempt);
                else smallest = attempt->Size();
            }
        }
        if (failure) return Take(*failure, encoded, result);
        if (best) {
            result.shrunk = step > 0;
            // The size chosen, which a smaller picture changed.
            result.dstWidth = picture.GetWidth();
            result.dstHeight = picture.GetHeight();
            return Take(*best, encoded, result);
        }
        if (highest > 0) result.quality = lowest;
        if (picture.GetWidth() == 1 && picture.GetHeight() == 1) break;
        wxImage smaller = Smaller(picture, ShrinkFactor(smallest, limit));
        if (!smaller.IsOk()) break;
        picture = smaller;
    }
    result.status = FileResult::Status::Failed;
    result.shrunk = true;
    result.messages.Add(wxString::Format(
        _("the file cannot be made %lld bytes or smaller: the smallest reached is %lld bytes, at "
          "%d x %d pixels"),
        limit, smallest, picture.GetWidth(), picture.GetHeight()));
    return false;
}

}  // namespace mivora

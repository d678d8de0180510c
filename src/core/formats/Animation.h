// Animations as a viewer plays them: GIF (giflib) and WebP (libwebp's
// demuxer and animation decoder) read frame by frame as the composited
// logical screen, and written frame by frame as GIF (giflib, palettes from
// libimagequant) or WebP (libwebp's muxer). A reader holds a few frames at a
// time, never the whole animation, so that its memory does not grow with
// the number of frames; a writer holds the encoded bytes and one frame.
#pragma once

#include <memory>
#include <string>

#include <wx/image.h>
#include <wx/stream.h>
#include <wx/string.h>

namespace mivora {

// The most frames an animation may have, whatever their size (a header
// check refuses a WebP that states more before anything is decoded).
inline constexpr long long kMaxAnimationFrames = 100000;
// The default of the largest total of frames x screen area a conversion
// decodes, in pixels: 2400 frames of 1920 x 1080, more than a minute of a
// screen recording at 30 frames a second. Memory does not grow with it (the
// frames pass one at a time); time does.
inline constexpr long long kDefaultAnimationPixels = 5000LL * 1000 * 1000;

struct AnimationLimits {
    long long maxFrames = kMaxAnimationFrames;
    long long maxTotalPixels = kDefaultAnimationPixels;
};

// What an animation says about itself before its frames are decoded.
struct AnimationInfo {
    int width = 0, height = 0;  // the logical screen (WebP: the canvas)
    long long frames = 0;       // as many as the file holds whole
    // How many times it plays: 0 for ever, 1 once (a GIF without a loop
    // extension), N > 1 N times (a GIF's loop count N - 1, a WebP's N).
    int plays = 0;
};

// One frame as shown: the whole screen, RGBA (alpha always present), and
// how long it stays, in milliseconds (0 stays 0).
struct AnimationFrame {
    wxImage image;
    int delayMs = 0;
};

class AnimationReader {
public:
    virtual ~AnimationReader() = default;
    const AnimationInfo& Info() const { return m_info; }
    // The next frame into `frame`. False at the end (problem and damage
    // empty), on a frame that cannot be decoded whole (`problem` says why;
    // with allowDamaged the reader stops there instead, `damage` says why,
    // and the frames before are the animation; a first frame is then given
    // as far as it was decoded, the rest transparent).
    virtual bool Next(AnimationFrame& frame) = 0;
    // Back to the first frame, for a second pass.
    virtual bool Rewind() = 0;
    const wxString& Problem() const { return m_problem; }
    const wxString& Damage() const { return m_damage; }

protected:
    AnimationInfo m_info;
    wxString m_problem, m_damage;
};

// A reader of the GIF or WebP file `bytes` (kept by the caller for as long
// as the reader lives) when it is an animation of 2 frames or more; null
// otherwise. Null with `problem` set when it is one but cannot be read, or
// exceeds `limits` or the pixel limit on its screen.
std::unique_ptr<AnimationReader> OpenAnimation(const std::string& bytes,
                                               const AnimationLimits& limits, bool allowDamaged,
                                               wxString& problem);

// Whether `bytes` start like a GIF or a WebP, the formats that animate.
bool MayAnimate(const std::string& bytes);

// How an animation is written.
struct AnimationWriteOptions {
    int width = 0, height = 0;
    int plays = 0;  // as AnimationInfo::plays
    // GIF: libimagequant's dithering, 0 ... 1.
    double dither = 1.0;
    // WebP: 1 ... 100 (0: libwebp's default), or lossless.
    int quality = 0;
    bool lossless = false;
};

class AnimationWriter {
public:
    virtual ~AnimationWriter() = default;
    // Adds a frame of options.width x options.height (with or without
    // alpha); false with `error` when it cannot.
    virtual bool Add(const wxImage& frame, int delayMs, wxString& error) = 0;
    // Writes the whole file to `out`.
    virtual bool Finish(wxOutputStream& out, wxString& error) = 0;
};

// A GIF89a: one palette for the whole animation where it keeps the colours
// (the first frame's, kept while the later frames map to it about as well),
// else one a frame; each frame cut to the rectangle that changed, the pixels
// in it that did not change left transparent. Delays in hundredths of a
// second, rounded (a delay of 0 stays 0, any other at least 1); plays as
// NETSCAPE2.0's loop count.
std::unique_ptr<AnimationWriter> MakeGifAnimationWriter(const AnimationWriteOptions& options);
// A WebP animation, each frame encoded by itself (lossy or lossless as
// asked) as the rectangle that changed, so that no frame is merged into
// another and each keeps its delay exactly.
std::unique_ptr<AnimationWriter> MakeWebpAnimationWriter(const AnimationWriteOptions& options);

// Reader of each format, for OpenAnimation.
std::unique_ptr<AnimationReader> OpenGifAnimation(const std::string& bytes,
                                                  const AnimationLimits& limits,
                                                  bool allowDamaged, wxString& problem);
std::unique_ptr<AnimationReader> OpenWebpAnimation(const std::string& bytes,
                                                   const AnimationLimits& limits,
                                                   bool allowDamaged, wxString& problem);

// The limits' check on an animation's screen and frame count; the reason
// otherwise.
wxString AnimationLimitProblem(const AnimationInfo& info, const AnimationLimits& limits);

}  // namespace mivora

// Animated GIFs and WebPs made in the tests, frame by frame, with the
// composited screens a viewer shows for them; and the hostile animations,
// which the tests and the fuzzer's seeds share.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <wx/image.h>

namespace mivora::anim {

// Pixels drawn as letters: R red, G green, B blue, W white, K black,
// . transparent (or, in a GIF frame, the transparent index).
inline std::uint32_t LetterColour(char c) {
    switch (c) {
        case 'R': return 0xff0000ffu;
        case 'G': return 0x00ff00ffu;
        case 'B': return 0x0000ffffu;
        case 'W': return 0xffffffffu;
        case 'K': return 0x000000ffu;
        default: return 0;
    }
}

// The palette of the GIF fixtures: index 0 black, 1 red, 2 green, 3 blue,
// 4 white, 5 the transparent one (when a frame names it).
inline int LetterIndex(char c) {
    switch (c) {
        case 'K': return 0;
        case 'R': return 1;
        case 'G': return 2;
        case 'B': return 3;
        case 'W': return 4;
        default: return 5;
    }
}

struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    std::string pixels;  // width * height letters
    int disposal = DISPOSE_DO_NOT;
    int delayCs = 10;
    bool transparent = true;  // '.' is the transparent index
    bool interlace = false;
    bool localPalette = false;  // the same colours, as the frame's own table
};

inline int GifAppend(GifFileType* gif, const GifByteType* data, int size) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data),
                                                      static_cast<std::size_t>(size));
    return size;
}

// A GIF of `frames` on a screen of width x height; loops < 0 writes no
// loop extension.
inline std::string GifAnimationBytes(int width, int height, const std::vector<GifFrame>& frames,
                                     int loops) {
    std::string bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, GifAppend, &error);
    EGifSetGifVersion(gif, true);
    GifColorType colours[8] = {{0, 0, 0},     {255, 0, 0},   {0, 255, 0}, {0, 0, 255},
                               {255, 255, 255}, {77, 77, 77}, {0, 0, 0},   {0, 0, 0}};
    ColorMapObject* map = GifMakeMapObject(8, colours);
    EGifPutScreenDesc(gif, width, height, 8, 0, map);
    if (loops >= 0) {
        const GifByteType loop[3] = {1, static_cast<GifByteType>(loops & 0xff),
                                     static_cast<GifByteType>(loops >> 8)};
        EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
        EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
        EGifPutExtensionBlock(gif, 3, loop);
        EGifPutExtensionTrailer(gif);
    }
    for (const GifFrame& f : frames) {
        GraphicsControlBlock gcb;
        gcb.DisposalMode = f.disposal;
        gcb.UserInputFlag = false;
        gcb.DelayTime = f.delayCs;
        gcb.TransparentColor = f.transparent ? 5 : NO_TRANSPARENT_COLOR;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        ColorMapObject* local = f.localPalette ? GifMakeMapObject(8, colours) : nullptr;
        EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlace, local);
        if (local) GifFreeMapObject(local);
        std::vector<int> order;
        if (f.interlace) {
            for (const auto& [first, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
                for (int y = first; y < f.height; y += step) order.push_back(y);
        } else {
            for (int y = 0; y < f.height; ++y) order.push_back(y);
        }
        std::vector<GifPixelType> row(static_cast<std::size_t>(f.width));
        for (const int y : order) {
            for (int x = 0; x < f.width; ++x)
                row[x] = static_cast<GifPixelType>(
                    LetterIndex(f.pixels[static_cast<std::size_t>(y * f.width + x)]));
            EGifPutLine(gif, row.data(), f.width);
        }
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return bytes;
}

// A picture of letters (rows of equal length), RGBA.
inline wxImage LetterImage(int width, int height, const std::string& letters) {
    wxImage image(width, height, false);
    image.InitAlpha();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = LetterColour(letters[static_cast<std::size_t>(y * width + x)]);
            image.SetRGB(x, y, c >> 24, (c >> 16) & 0xff, (c >> 8) & 0xff);
            image.SetAlpha(x, y, c & 0xff);
        }
    return image;
}

struct WebpFrame {
    int left = 0, top = 0, width = 0, height = 0;  // offsets even
    std::string pixels;
    bool blend = false;
    bool disposeBackground = false;
    int durationMs = 100;
};

// A lossless WebP animation of `frames` on a width x height canvas.
inline std::string WebpAnimationBytes(int width, int height, const std::vector<WebpFrame>& frames,
                                      int loopCount) {
    WebPMux* mux = WebPMuxNew();
    std::vector<std::string> keep;
    for (const WebpFrame& f : frames) {
        wxImage image = LetterImage(f.width, f.height, f.pixels);
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(f.width * f.height * 4));
        for (int i = 0; i < f.width * f.height; ++i) {
            std::memcpy(&rgba[4 * i], image.GetData() + 3 * i, 3);
            rgba[4 * i + 3] = image.GetAlpha()[i];
        }
        WebPConfig config;
        WebPConfigInit(&config);
        config.lossless = 1;
        config.exact = 1;
        WebPPicture picture;
        WebPPictureInit(&picture);
        picture.width = f.width;
        picture.height = f.height;
        picture.use_argb = 1;
        WebPPictureImportRGBA(&picture, rgba.data(), f.width * 4);
        WebPMemoryWriter writer;
        WebPMemoryWriterInit(&writer);
        picture.writer = WebPMemoryWrite;
        picture.custom_ptr = &writer;
        WebPEncode(&config, &picture);
        WebPPictureFree(&picture);
        keep.emplace_back(reinterpret_cast<const char*>(writer.mem), writer.size);
        WebPMemoryWriterClear(&writer);
        WebPMuxFrameInfo info;
        std::memset(&info, 0, sizeof info);
        info.bitstream = {reinterpret_cast<const std::uint8_t*>(keep.back().data()),
                          keep.back().size()};
        info.x_offset = f.left;
        info.y_offset = f.top;
        info.duration = f.durationMs;
        info.id = WEBP_CHUNK_ANMF;
        info.dispose_method = f.disposeBackground ? WEBP_MUX_DISPOSE_BACKGROUND : WEBP_MUX_DISPOSE_NONE;
        info.blend_method = f.blend ? WEBP_MUX_BLEND : WEBP_MUX_NO_BLEND;
        WebPMuxPushFrame(mux, &info, 1);
    }
    WebPMuxAnimParams params{0, loopCount};
    WebPMuxSetAnimationParams(mux, &params);
    WebPMuxSetCanvasSize(mux, width, height);
    WebPData out;
    WebPDataInit(&out);
    WebPMuxAssemble(mux, &out);
    std::string bytes(reinterpret_cast<const char*>(out.bytes), out.size);
    WebPDataClear(&out);
    WebPMuxDelete(mux);
    return bytes;
}

// The GIF fixture: a 4 x 4 screen and four frames with offsets, every
// disposal, transparency, differing delays (one of 0) and 3 loops, which
// play 4 times; `screens` are the composited frames.
struct Fixture {
    std::string bytes;
    int width = 4, height = 4;
    std::vector<std::string> screens;
    std::vector<int> delaysMs;
    int plays = 0;
};

inline Fixture GifFixture(bool interlaceAndLocal = false) {
    std::vector<GifFrame> frames = {
        {0, 0, 4, 4, "RRRRRRRRRRRRRRRR", DISPOSE_DO_NOT, 10},
        {1, 1, 2, 2, "GG" "G.", DISPOSE_BACKGROUND, 0},
        {0, 0, 1, 1, "B", DISPOSE_PREVIOUS, 5},
        {3, 2, 1, 2, "BW", DISPOSAL_UNSPECIFIED, 7},
    };
    if (interlaceAndLocal)
        for (GifFrame& f : frames) f.interlace = f.localPalette = true;
    Fixture fixture;
    fixture.bytes = GifAnimationBytes(4, 4, frames, 3);
    fixture.screens = {
        "RRRR" "RRRR" "RRRR" "RRRR",
        "RRRR" "RGGR" "RGRR" "RRRR",
        "BRRR" "R..R" "R..R" "RRRR",
        "RRRR" "R..R" "R..B" "RRRW",
    };
    fixture.delaysMs = {100, 0, 50, 70};
    fixture.plays = 4;
    return fixture;
}

// The WebP fixture: frames with offsets, blending, disposal to the
// background, a delay of 0 and a loop count of 2.
inline Fixture WebpFixture() {
    Fixture fixture;
    fixture.bytes = WebpAnimationBytes(
        4, 4,
        {
            {0, 0, 4, 4, "RRRRRRRRRRRRRRRR", false, false, 100},
            {2, 2, 2, 2, "GG" "G.", true, true, 0},
            {0, 0, 2, 2, "BB" "B.", false, false, 30},
        },
        2);
    fixture.screens = {
        "RRRR" "RRRR" "RRRR" "RRRR",
        "RRRR" "RRRR" "RRGG" "RRGR",
        "BBRR" "B.RR" "RR.." "RR..",
    };
    fixture.delaysMs = {100, 0, 30};
    fixture.plays = 2;
    return fixture;
}

// Hostile and damaged animations: what the reader says without and with
// damage allowed (frames then decoded).
struct HostileAnimation {
    const char* what;
    std::string bytes;
    const char* problem;     // without damage allowed
    long long framesIfAllowed;  // -1: fails all the same
    const char* damage;      // with damage allowed
};

inline std::string GifWithDamagedThirdFrame(bool cut) {
    std::string bytes = GifAnimationBytes(4, 4,
                                          {{0, 0, 4, 4, "RRRRRRRRRRRRRRRR"},
                                           {0, 0, 4, 4, "GGGGGGGGGGGGGGGG"},
                                           {0, 0, 4, 4, "BBBBBBBBBBBBBBBB"}},
                                          0);
    // The third image descriptor is the last ",": its data follows the LZW
    // code size byte.
    const std::size_t desc = bytes.rfind(',');
    if (cut) return bytes.substr(0, desc + 10 + 3);
    // Codes the table does not hold yet.
    bytes[desc + 12] = static_cast<char>(0xff);
    bytes[desc + 13] = static_cast<char>(0xff);
    return bytes;
}

inline std::vector<HostileAnimation> HostileAnimations() {
    std::string manyFrames;
    {
        std::vector<GifFrame> frames(5, GifFrame{0, 0, 1, 1, "R"});
        manyFrames = GifAnimationBytes(1, 1, frames, 0);
    }
    // A frame of 65535 x 65535 at the far corner of a 2 x 2 screen, whose
    // data is a single code: the screen it needs is beyond the limit.
    std::string farFrame = GifAnimationBytes(2, 2, {{0, 0, 2, 2, "RRRR"}, {0, 0, 2, 2, "GGGG"}}, 0);
    {
        const std::size_t desc = farFrame.rfind(',');
        const char big[] = {'\xff', '\xff', '\xff', '\xff'};
        farFrame.replace(desc + 5, 4, big, 4);
        farFrame.replace(desc + 1, 4, big, 4);
    }
    std::string webpCorrupt = WebpAnimationBytes(
        4, 4, {{0, 0, 4, 4, "RRRRRRRRRRRRRRRR"}, {0, 0, 4, 4, "GGGGGGGGGGGGGGGG"},
               {0, 0, 4, 4, "RGBWKRGBWKRGBWKR"}},
        0);
    {
        // The third frame's entropy codes, past the header the demuxer reads.
        const std::size_t vp8l = webpCorrupt.rfind("VP8L");
        for (std::size_t i = vp8l + 14; i < webpCorrupt.size(); ++i) webpCorrupt[i] = '\xff';
    }
    return {
        {"GIF cut inside its third frame", GifWithDamagedThirdFrame(true),
         "the file is cut short", 2, "the file is cut short"},
        {"GIF whose third frame's codes are bad", GifWithDamagedThirdFrame(false),
         "the picture data is corrupt", 2, "the picture data is corrupt"},
        {"GIF frame far beyond its screen", farFrame, "exceeds the limit", -1, nullptr},
        {"GIF of 5 frames beyond a limit of 4", manyFrames, "more than 4 frames", -1, nullptr},
        {"WebP whose third frame is damaged", webpCorrupt, "frame 3 cannot be decoded", 2,
         "frame 3 cannot be decoded"},
        {"WebP animation cut short", webpCorrupt.substr(0, webpCorrupt.size() - 20),
         "cannot be read", -1, nullptr},
    };
}

}  // namespace mivora::anim

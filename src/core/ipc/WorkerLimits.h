// The limits every worker process runs under, a batch's and a preview's
// alike: its address space and the time a file may take.
#pragma once

#include <chrono>
#include <cstdint>

#include "formats/PixelLimits.h"

namespace mivora {

// The address-space limit of each worker (setrlimit RLIMIT_AS), derived
// from the largest image a conversion may hold, kMaxImagePixels: as RGB plus
// alpha that is 4 bytes a pixel, 1 GiB. A conversion holds up to three such
// images at once (the loaded source, its recoloured or turned copy and the
// scaled result or the encoded bytes overlap), 12 bytes a pixel of the cap,
// 3 GiB; the 1 GiB on top covers the decoders' scratch memory, the encoder's
// growing output buffer and the mapped libraries (a worker uses about 50 MiB
// of address space before it loads an image). Measured on a 16384 x 16384
// PNG with alpha: peak resident size 2.5 GiB for the negative at 100 % to
// BMP, 3.0 GiB for the quarter turn at 99 % to TIFF. A worker that asks for
// more has run away (a lying header, a decoder bug) and fails its file
// instead of pushing the machine into swap.
inline constexpr std::uint64_t kWorkerMemoryLimitBytes =
    12ull * static_cast<std::uint64_t>(kMaxImagePixels) + (1ull << 30);

// The time a file may take, from the moment its worker receives it: a base
// plus an allowance per MiB of the source file. Measured on a 2-core VM: a
// 5120 x 2880 photograph takes about a second; the slowest legitimate file
// known, a 16384 x 16384 PNG with alpha (920 MB) converted to PNG at 100 %,
// takes 7.5 minutes (18 s to decode, the rest encoding 900 MB of output into
// memory). Slow legitimate work grows with the amount of data in the file, so
// the allowance follows the file size: that file gets 300 s + 877 s, about
// 20 minutes, 2.6 times what it needs. The base is over 15 times the slowest
// decode measured, so a small hostile file that stalls a decoder (a
// progressive JPEG with thousands of scans) is stopped after 5 minutes and
// the batch goes on.
inline constexpr std::chrono::seconds kFileTimeLimitBase{300};
inline constexpr std::chrono::milliseconds kFileTimeLimitPerSourceMiB{1000};

}  // namespace mivora

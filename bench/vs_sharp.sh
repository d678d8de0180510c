#!/usr/bin/env bash
# mivora-batch against sharp (the npm package, with its own libvips) on the
# large photographs: the largest JPEG of every Plasma wallpaper (18 files,
# 2560 x 1600 up to 5120 x 2880), every job as one batch on all cores, in
# turn within each round, medians of the rounds. Prints for every job how
# many times as fast mivora is, its PSNR against a linear-light Lanczos 3
# reference (ImageMagick's) less sharp's, and its bytes over sharp's.
#
#   bench/vs_sharp.sh [BUILD_DIR] [RUNS]          (default: build 3)
#   bench/vs_sharp.sh --curves [BUILD_DIR]        JPEG rate-distortion curves
#   MIVORA_JPEG_FLAGS=... bench/vs_sharp.sh ...    adds flags to mivora's JPEG
#                                                  jobs (--jpeg-photo-tables)
#   BASELINE=OTHER_BUILD bench/vs_sharp.sh ...     also times OTHER_BUILD's
#                                                  mivora-batch in every round
#                                                  (an older tree, for the
#                                                  figures before a change)
#
# The jobs (sharp's side in bench/vs_sharp.js):
#   long320    long edge 320, JPEG q75 (mivora: --filter lanczos --jpeg-optimize)
#   long1280   long edge 1280, JPEG q85 (the same)
#   fill320    fill 320 x 320, JPEG q75 (the same)
#   half-png   50 %, nearest, PNG: mivora-batch's defaults (sharp: its PNG
#              defaults, level 6)
#   webp1280   long edge 1280, WebP q80 (mivora: --filter lanczos)
# --curves writes each photograph at a long edge of 1280 as JPEG at the
# qualities 60 ... 95, by sharp and by each of mivora's JPEG settings, and
# prints bytes, PSNR and SSIM (luma, 8 x 8 windows) per quality, the sums
# and means over the photographs.
#
# sharp is installed from npm into the scratch folder (or taken from
# $SHARP_DIR, a folder where `npm install sharp` was run). Installs
# plasma-workspace-wallpapers and imagemagick from Debian when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
curves=0
if [ "${1:-}" = "--curves" ]; then curves=1; shift; fi
build=${1:-build}
runs=${2:-3}
. bench/common.sh
bench_program "$build"
want plasma-workspace-wallpapers test -d /usr/share/wallpapers/Flow
want imagemagick test -x /usr/bin/convert -a -x /usr/bin/compare
install_wanted

bench_work vs-sharp
wallpaper_photographs
if [ -z "${SHARP_DIR:-}" ]; then
  SHARP_DIR=$work/sharp
  mkdir -p "$SHARP_DIR"
  (cd "$SHARP_DIR" && npm install --silent --no-audit --no-fund sharp >/dev/null)
fi
export NODE_PATH=$SHARP_DIR/node_modules
export UV_THREADPOOL_SIZE=$(nproc)
helper=$PWD/bench/vs_sharp.js
echo "sharp $(node -p "require('sharp').versions.sharp") (libvips $(node -p "require('sharp').versions.vips"))"
echo "load before the run: $(uptime | sed 's/.*load average: //')"

# More flags for mivora's JPEG jobs (MIVORA_JPEG_FLAGS=--jpeg-photo-tables).
extra=${MIVORA_JPEG_FLAGS:-}
mivora_flags() {
  case $1 in
    long320) echo "-f jpeg --long-edge 320 --filter lanczos --jpeg-optimize --jpeg-quality 75 $extra" ;;
    long1280) echo "-f jpeg --long-edge 1280 --filter lanczos --jpeg-optimize --jpeg-quality 85 $extra" ;;
    fill320) echo "-f jpeg --fill 320x320 --filter lanczos --jpeg-optimize --jpeg-quality 75 $extra" ;;
    half-png) echo "" ;;
    webp1280) echo "-f webp --long-edge 1280 --filter lanczos --webp-quality 80" ;;
  esac
}

# The reference of OUT (made from SRC at OUT's size), for a job: the
# linear-light Lanczos 3 of the whole picture, cut to 320 x 320 for a fill.
reference() {
  local job=$1 src=$2 out=$3 size ref
  size=$(identify -format '%wx%h' "$out")
  ref=$work/ref/$job-$(basename "${src%.*}")-$size.png
  if [ ! -e "$ref" ]; then
    if [ "$job" = fill320 ]; then
      convert "$src" -colorspace RGB -filter Lanczos -resize "${size}^" -gravity center \
        -extent "$size" -colorspace sRGB "$ref"
    else
      convert "$src" -colorspace RGB -filter Lanczos -resize "${size}!" -colorspace sRGB "$ref"
    fi
  fi
  echo "$out $ref"
}
export -f reference
export work

# The references and measures of every output of JOB in the folders given,
# as "OUT PSNR SSIM" lines into FILE.
measure() {
  local job=$1 file=$2; shift 2
  local list=$work/pairs-$job
  : > "$list"
  for dir in "$@"; do
    for src in "${files[@]}"; do
      local out
      out=$(ls "$dir/$(basename "${src%.*}")".* 2>/dev/null | head -1)
      printf '%s %s %s\n' "$job" "$src" "$out"
    done
  done | xargs -P 4 -L 1 bash -c 'reference "$0" "$1" "$2"' > "$list"
  node "$helper" measure "$list" > "$file"
}

if [ "$curves" = 1 ]; then
  # Nothing is timed here: two jobs at a time leave the machine to others.
  export UV_THREADPOOL_SIZE=2
  settings=("default:" "optimize:--jpeg-optimize" "progressive:--progressive"
            "photo-optimize:--jpeg-optimize --jpeg-photo-tables"
            "photo-progressive:--progressive --jpeg-photo-tables")
  [ -n "${MIVORA_EXTRA_JPEG:-}" ] && settings+=("$MIVORA_EXTRA_JPEG")
  mkdir -p "$work/ref"
  for q in 60 65 70 75 80 85 90 95; do
    mkdir -p "$work/sharp-$q"
    node "$helper" run "jpeg-q$q-1280" "$work/sharp-$q" "${files[@]}"
    measure curve "$work/m-sharp-$q" "$work/sharp-$q"
    for s in "${settings[@]}"; do
      name=${s%%:*}
      mkdir -p "$work/$name-$q"
      # shellcheck disable=SC2086
      "$batch" -q -j 2 -o "$work/$name-$q" --affix-pos none -f jpeg --long-edge 1280 \
        --filter lanczos --jpeg-quality "$q" ${s#*:} "${files[@]}"
      measure curve "$work/m-$name-$q" "$work/$name-$q"
    done
  done
  python3 - "$work" "sharp" "${settings[@]%%:*}" <<'PY'
import os, sys
work, tools = sys.argv[1], sys.argv[2:]
print("\nJPEG at a long edge of 1280: bytes (sum), PSNR and SSIM (means) per quality")
print(f"{'q':>3}" + "".join(f"{t:>34}" for t in tools))
for q in range(60, 100, 5):
    row = f"{q:>3}"
    for t in tools:
        lines = [l.split() for l in open(f"{work}/m-{t}-{q}")]
        size = sum(os.path.getsize(l[0]) for l in lines)
        psnr = sum(float(l[1]) for l in lines) / len(lines)
        ssim = sum(float(l[2]) for l in lines) / len(lines)
        row += f"{size:>14,d} {psnr:>8.3f} dB {ssim:>7.5f}"
    print(row)

# Bytes at equal quality: each curve's bytes at the PSNR (or SSIM) of
# another's points, the log of the bytes interpolated linearly between the
# neighbouring qualities; points outside the curve are left out.
def curve(t):
    points = []
    for q in range(60, 100, 5):
        lines = [l.split() for l in open(f"{work}/m-{t}-{q}")]
        points.append((sum(os.path.getsize(l[0]) for l in lines),
                       sum(float(l[1]) for l in lines) / len(lines),
                       sum(float(l[2]) for l in lines) / len(lines)))
    return points
def at(points, k, target):
    xs = sorted((p[k], math.log(p[0])) for p in points)
    for (x0, y0), (x1, y1) in zip(xs, xs[1:]):
        if x0 <= target <= x1:
            return math.exp(y0 + (y1 - y0) * (target - x0) / (x1 - x0))
    return None
import math
pairs = [("photo-optimize", "optimize"), ("photo-progressive", "progressive"),
         ("photo-optimize", "default"), ("photo-progressive", "default"),
         ("photo-optimize", "sharp"), ("photo-progressive", "sharp"), ("progressive", "sharp")]
print("\nbytes of A at B's PSNR and SSIM, relative to B's, at each of B's qualities 60 ... 95")
for a, b in pairs:
    if a not in tools or b not in tools:
        continue
    ca, cb = curve(a), curve(b)
    for k, name in ((1, "PSNR"), (2, "SSIM")):
        ratios = [at(ca, k, p[k]) / p[0] if at(ca, k, p[k]) else None for p in cb]
        shown = " ".join("   -  " if r is None else f"{100 * (r - 1):+5.1f}%" for r in ratios)
        print(f"{a:>18} vs {b:<12} {name}: {shown}")
PY
  exit 0
fi

jobs_list=(long320 long1280 fill320 half-png webp1280)
for ((r = 1; r <= runs; r++)); do
  for job in "${jobs_list[@]}"; do
    # shellcheck disable=SC2046
    once "mivora-$job" "$work/mivora-$job" "$batch" -q -o "$work/mivora-$job" --affix-pos none \
      $(mivora_flags "$job") "${files[@]}"
    once "sharp-$job" "$work/sharp-$job" node "$helper" run "$job" "$work/sharp-$job" "${files[@]}"
    if [ -n "${BASELINE:-}" ]; then
      # shellcheck disable=SC2046
      once "before-$job" "$work/before-$job" "$BASELINE/src/cli/mivora-batch" -q \
        -o "$work/before-$job" --affix-pos none $(mivora_flags "$job") "${files[@]}"
    fi
  done
done
echo "load after the runs: $(uptime | sed 's/.*load average: //')"

mkdir -p "$work/ref"
for job in long320 long1280 fill320 webp1280; do
  dirs=("$work/mivora-$job" "$work/sharp-$job")
  [ -n "${BASELINE:-}" ] && dirs+=("$work/before-$job")
  measure "$job" "$work/measure-$job" "${dirs[@]}"
done

python3 - "$work" "${jobs_list[@]}" <<'PY'
import os, statistics, sys
sys.path.insert(0, "bench")
from times import Times
work, jobs = sys.argv[1], sys.argv[2:]
t = Times(f"{work}/times")

def size(folder):
    return sum(os.path.getsize(os.path.join(folder, f)) for f in os.listdir(folder))

def psnr(job, tool):
    path = f"{work}/measure-{job}"
    if not os.path.exists(path):
        return None
    rows = [l.split() for l in open(path) if f"/{tool}-{job}/" in l.split()[0]]
    return (statistics.mean(float(r[1]) for r in rows), statistics.mean(float(r[2]) for r in rows))

print("\n| job | mivora s | sharp s | mivora's speed / sharp's | PSNR mivora / sharp (dB) "
      "| PSNR vs sharp | SSIM mivora / sharp | bytes mivora / sharp | bytes vs sharp |")
print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
for job in jobs:
    m, s = t.median(f"mivora-{job}"), t.median(f"sharp-{job}")
    bm, bs = size(f"{work}/mivora-{job}"), size(f"{work}/sharp-{job}")
    pm, ps = psnr(job, "mivora"), psnr(job, "sharp")
    quality = ("(nearest) | | |" if pm is None else
               f"{pm[0]:.2f} / {ps[0]:.2f} | {pm[0] - ps[0]:+.2f} dB | {pm[1]:.4f} / {ps[1]:.4f} |")
    print(f"| {job} | {m:.2f} | {s:.2f} | {s / m:.2f}x | {quality} "
          f"{bm:,} / {bs:,} | {bm / bs:.2f}x |")
    if f"before-{job}" in t.runs:
        b, bb, pb = t.median(f"before-{job}"), size(f"{work}/before-{job}"), psnr(job, "before")
        before_quality = ("(nearest) | | |" if pb is None else
                          f"{pb[0]:.2f} / {ps[0]:.2f} | {pb[0] - ps[0]:+.2f} dB | "
                          f"{pb[1]:.4f} / {ps[1]:.4f} |")
        print(f"| {job}, before | {b:.2f} | {s:.2f} | {s / b:.2f}x | {before_quality} "
              f"{bb:,} / {bs:,} | {bb / bs:.2f}x |")
PY

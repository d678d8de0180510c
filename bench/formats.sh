#!/usr/bin/env bash
# The formats people have now, against libvips on the same files: one row per
# new format.
#   - WebP and AVIF out: the same PNG photographs to WebP (quality 75) and to
#     AVIF (quality 50), full size: mivora-batch -r 100 against `vips copy`.
#   - WebP, HEIC and AVIF in: those files (the HEIC made by heif-enc) to
#     320-pixel JPEG thumbnails: mivora-batch --long-edge 320 --filter high
#     against `vips thumbnail`.
#
#   bench/formats.sh [BUILD_DIR] [RUNS] [FILES]    (defaults: build, 3, 8)
#
# Installs what it needs from Debian (plasma-workspace-wallpapers,
# libvips-tools, libheif-examples, time) when missing. Prints per row the
# median wall time of RUNS runs, files/s, the peak resident memory of the
# largest process and how many times as fast mivora-batch is.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-3}
count=${3:-8}
. bench/common.sh
bench_program "$build"
want plasma-workspace-wallpapers test -d /usr/share/wallpapers/Flow
want libvips-tools command -v vips
want libheif-examples command -v heif-enc
want time test -x /usr/bin/time
install_wanted

bench_work formats
mkdir -p "$work/png" "$work/heic"
# The wallpapers at 1920 x 1080 (or the nearest), as PNG sources.
i=0
for dir in /usr/share/wallpapers/*/contents/images; do
  pick=$(ls "$dir" | { grep -E '^1920x1080\.(jpg|png)$' || true; } | head -1)
  [ -n "$pick" ] || continue
  vips copy "$dir/$pick" "$work/png/$(basename "$(dirname "$(dirname "$dir")")").png"
  i=$((i + 1))
  [ "$i" -lt "$count" ] || break
done
pngs=("$work"/png/*.png)
n=${#pngs[@]}
echo "sources: $n photographs of 1920 x 1080, $(nproc) cores"
for f in "${pngs[@]}"; do heif-enc -q 50 "$f" -o "$work/heic/$(basename "${f%.png}").heic" >/dev/null; done

# vips has no batch mode for copy: one call per file, as a script would.
cat > "$work/vips-each" <<'SH'
#!/usr/bin/env bash
verb=$1 out=$2 ext=$3; shift 3
for f in "$@"; do
  base=$(basename "${f%.*}")
  if [ "$verb" = copy ]; then vips copy "$f" "$out/$base.$ext" || exit 1
  else vips thumbnail "$f" "$out/$base.$ext[Q=75]" 320 || exit 1; fi
done
SH
chmod +x "$work/vips-each"

: > "$work/times"
for _ in $(seq "$runs"); do
  once mivora-webp-out "$work/mw" "$batch" -q -o "$work/mw" -f webp -r 100 --affix-pos none "${pngs[@]}"
  once vips-webp-out "$work/vw" "$work/vips-each" copy "$work/vw" "webp[Q=75]" "${pngs[@]}"
  once mivora-avif-out "$work/ma" "$batch" -q -o "$work/ma" -f avif -r 100 --affix-pos none "${pngs[@]}"
  once vips-avif-out "$work/va" "$work/vips-each" copy "$work/va" "avif[Q=50]" "${pngs[@]}"
  for fmt in webp heic avif; do
    case $fmt in webp) in=("$work"/mw/*.webp) ;; avif) in=("$work"/ma/*.avif) ;; heic) in=("$work"/heic/*.heic) ;; esac
    once "mivora-$fmt-in" "$work/t-$fmt" "$batch" -q -o "$work/t-$fmt" -f jpeg --long-edge 320 \
      --filter high --affix-pos none "${in[@]}"
    once "vips-$fmt-in" "$work/u-$fmt" "$work/vips-each" thumb "$work/u-$fmt" jpg "${in[@]}"
  done
done

python3 - "$work/times" "$n" "$runs" <<'PY'
import sys
sys.path.insert(0, "bench")
from times import Times
n, runs = int(sys.argv[2]), int(sys.argv[3])
t = Times(sys.argv[1])
print(f"\nmedian of {runs} runs, {n} files each")
print(f"{'row':<26}{'mivora s':>9}{'vips s':>9}{'files/s':>9}{'peak MiB':>10}   mivora-batch is")
for row, title in (("webp-out", "PNG to WebP (vips copy)"), ("avif-out", "PNG to AVIF (vips copy)"),
                   ("webp-in", "WebP to thumbnail"), ("heic-in", "HEIC to thumbnail"),
                   ("avif-in", "AVIF to thumbnail")):
    ours, theirs = t.median("mivora-" + row), t.median("vips-" + row)
    print(f"{title:<26}{ours:>9.2f}{theirs:>9.2f}{n / ours:>9.2f}{t.peak_mib('mivora-' + row):>10.0f}"
          f"   {theirs / ours:.2f} x as fast")
PY

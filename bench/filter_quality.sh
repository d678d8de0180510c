#!/usr/bin/env bash
# How close mivora's smooth filters come to a linear-light Lanczos 3
# reference on photographs: every large wallpaper scaled to a long edge of
# 1280 by mivora-batch (--filter high, --filter lanczos; the JPEG reduced
# decode included, as a run makes it) and by ImageMagick in linear light
# (-colorspace RGB -filter Lanczos -resize, back to sRGB), compared by
# PSNR (higher is closer). Written as PNG, so no encoder blurs the figures.
# Twice: from the JPEGs, where the reduced decode does most of a 1/4 or 1/2
# reduction and leaves the filter little, and from PNG copies, which are
# decoded whole, so that the filter does all of it.
#
#   bench/filter_quality.sh [BUILD_DIR]       (default: build)
#
# Installs plasma-workspace-wallpapers and imagemagick from Debian when
# missing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
. bench/common.sh
bench_program "$build"
want plasma-workspace-wallpapers test -d /usr/share/wallpapers/Flow
want imagemagick test -x /usr/bin/convert -a -x /usr/bin/compare
install_wanted

bench_work quality
wallpaper_photographs

mkdir -p "$work/ref"
for f in "${files[@]}"; do
  /usr/bin/convert "$f" -colorspace RGB -filter Lanczos -resize '1280x1280>' -colorspace sRGB \
    "$work/ref/$(basename "${f%.jpg}").png"
done
mkdir -p "$work/png"
for f in "${files[@]}"; do /usr/bin/convert "$f" "$work/png/$(basename "${f%.jpg}").png"; done
for filter in high lanczos; do
  mkdir -p "$work/$filter" "$work/$filter-png"
  "$batch" -q -o "$work/$filter" --affix-pos none --long-edge 1280 --filter "$filter" "${files[@]}"
  "$batch" -q -o "$work/$filter-png" --affix-pos none --long-edge 1280 --filter "$filter" \
    "$work"/png/*.png
done

python3 - "$work" <<'PY'
import os, subprocess, sys
work = sys.argv[1]
names = sorted(os.listdir(f"{work}/ref"))
columns = [("high", "high"), ("lanczos", "lanczos"), ("high-png", "high, PNG"),
           ("lanczos-png", "lanczos, PNG")]
print(f"\nPSNR against linear-light Lanczos 3 at a long edge of 1280 (dB, higher is closer)")
print(f"{'photograph':<16}" + "".join(f"{title:>14}" for _, title in columns))
sums = [0.0] * len(columns)
for name in names:
    row = []
    for k, (folder, _) in enumerate(columns):
        out = subprocess.run(["/usr/bin/compare", "-metric", "PSNR", f"{work}/{folder}/{name}",
                              f"{work}/ref/{name}", "null:"], capture_output=True, text=True)
        value = float(out.stderr.split()[0])
        sums[k] += value
        row.append(value)
    print(f"{name[:-4]:<16}" + "".join(f"{v:>14.2f}" for v in row))
print(f"{'mean':<16}" + "".join(f"{v / len(names):>14.2f}" for v in sums))
PY

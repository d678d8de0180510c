#!/usr/bin/env bash
# What reading each photograph's orientation and colour profile (and
# carrying the profile into the output) costs a batch: mivora-batch of this
# tree against mivora-batch of BASE, a commit from before those steps, on
# the same photographs, at 50 % to JPEG and to PNG.
#
#   bench/photo_metadata.sh BASE [BUILD_DIR] [RUNS]   (defaults: build, 5)
#
# The photographs are the largest picture of every Plasma wallpaper (JPEG,
# 2560 x 1600 up to 5120 x 2880), each given an EXIF block (orientation 1, so
# both builds write the same picture, the date taken, a camera) and the Adobe
# RGB (1998) profile with exiv2. Installs plasma-workspace-wallpapers,
# exiv2, colord-data and hyperfine from Debian when missing. Prints
# hyperfine's mean and spread per build and format, one job.
set -euo pipefail
cd "$(dirname "$0")/.."
base=${1:?usage: $0 BASE [BUILD_DIR] [RUNS]}
build=${2:-build}
runs=${3:-5}
. bench/common.sh
bench_program "$build"
batch="$PWD/$batch"
want plasma-workspace-wallpapers test -d /usr/share/wallpapers/Flow
want exiv2 command -v exiv2
want colord-data test -f /usr/share/color/icc/colord/AdobeRGB1998.icc
want hyperfine command -v hyperfine
install_wanted

work=$(mktemp -d /tmp/mivora-photo-bench-XXXXXX)
trap 'git worktree remove --force "$work/base" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
git worktree add --detach "$work/base" "$base" >/dev/null
cmake -S "$work/base" -B "$work/base-build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIVORA_BUILD_TESTS=OFF \
  -DMIVORA_BUILD_BENCH=OFF >/dev/null
cmake --build "$work/base-build" -j"$(nproc)" --target mivora-batch mivora-worker >/dev/null
old="$work/base-build/src/cli/mivora-batch"

mkdir -p "$work/out"
largest_wallpapers "$work/src" 0 jpg
cp /usr/share/color/icc/colord/AdobeRGB1998.icc "$work/src/profile.icc"
for f in "$work"/src/*.jpg; do
  exiv2 -M"set Exif.Image.Orientation 1" -M"set Exif.Image.Model Bench" \
    -M"set Exif.Photo.DateTimeOriginal 2026:12:16 12:00:00" mo "$f"
  cp "$work/src/profile.icc" "${f%.jpg}.icc"
  (cd "$work/src" && exiv2 -iC "$(basename "$f")")  # inserts the .icc of the same name
done
rm -f "$work"/src/*.icc
echo "$n photographs, $(du -sh "$work/src" | cut -f1)"

for format in jpeg png; do
  hyperfine --runs "$runs" --warmup 1 --export-markdown "$work/$format.md" \
    -n "without the steps ($base)" "$old -q -j 1 -o $work/out -f $format -r 50 $work/src/*.jpg" \
    -n "with the steps" "$batch -q -j 1 -o $work/out -f $format -r 50 $work/src/*.jpg" >/dev/null
  echo "== $format"
  cat "$work/$format.md"
done

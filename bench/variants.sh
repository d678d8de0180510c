#!/usr/bin/env bash
# Three outputs of every photograph, on the large JPEG wallpapers: one
# mivora-batch run with three --variant outputs (each source decoded once for
# all three) against three runs of one size each, smooth (--filter high),
# writing JPEG at quality 85 and a WebP thumbnail; then one run with the
# three built-in presets ウェブ用, SNS用 正方形 and サムネイル (several
# --preset, decoded once as well) against three runs of one preset each.
#
#   bench/variants.sh [BUILD_DIR] [RUNS]       (defaults: build, 3)
#
# Installs plasma-workspace-wallpapers and time from Debian when missing.
# Prints the median wall time of RUNS runs of each, the three separate runs
# added up, and the peak resident memory of the largest process.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-3}
. bench/common.sh
bench_program "$build"
want plasma-workspace-wallpapers test -d /usr/share/wallpapers/Flow
want time test -x /usr/bin/time
install_wanted

bench_work variants
wallpaper_photographs

common=(-q --filter high --affix-pos none)
large=(--long-edge 2048 -f jpeg --jpeg-quality 85)
medium=(--long-edge 1024 -f jpeg --jpeg-quality 85)
thumb=(--fill 320x320 -f webp)
: > "$work/times"
for _ in $(seq "$runs"); do
  once variants "$work/v" "$batch" "${common[@]}" -o "$work/v" \
    --variant long-edge=2048,format=jpeg,jpeg-quality=85,out=large \
    --variant long-edge=1024,format=jpeg,jpeg-quality=85,out=medium \
    --variant fill=320x320,format=webp,out=thumbs "${files[@]}"
  once large "$work/l" "$batch" "${common[@]}" -o "$work/l" "${large[@]}" "${files[@]}"
  once medium "$work/m" "$batch" "${common[@]}" -o "$work/m" "${medium[@]}" "${files[@]}"
  once thumbs "$work/t" "$batch" "${common[@]}" -o "$work/t" "${thumb[@]}" "${files[@]}"
done

# The built-in presets alone: none of the user's replaces them.
export XDG_CONFIG_HOME="$work/config"
preset_names=("ウェブ用" "SNS用 正方形" "サムネイル")
preset_labels=(web square thumbnail)
all_presets=()
for name in "${preset_names[@]}"; do all_presets+=(--preset "$name"); done
for _ in $(seq "$runs"); do
  once presets "$work/p" "$batch" -q -o "$work/p" "${all_presets[@]}" "${files[@]}"
  for i in "${!preset_names[@]}"; do
    once "${preset_labels[$i]}" "$work/p$i" "$batch" -q -o "$work/p$i" \
      --preset "${preset_names[$i]}" "${files[@]}"
  done
done

python3 - "$work/times" "$n" "$runs" <<'PY'
import sys
sys.path.insert(0, "bench")
from times import Times
n, runs = int(sys.argv[2]), int(sys.argv[3])
t = Times(sys.argv[1])


def compare(title, together, what, separate_labels):
    separate = sum(t.median(label) for label in separate_labels)
    print(f"\n{title} of {n} photographs (median of {runs} runs)")
    print(f"{'run':<22}{'seconds':>9}{'peak MiB':>10}")
    for label in (together,) + separate_labels:
        print(f"{label:<22}{t.median(label):>9.2f}{t.peak_mib(label):>10.0f}")
    print(f"{'three runs together':<22}{separate:>9.2f}")
    print(f"one run with {what} is {separate / t.median(together):.2f} x as fast as three runs")


compare("three sizes", "variants", "--variant", ("large", "medium", "thumbs"))
compare("three presets", "presets", "three --preset", ("web", "square", "thumbnail"))
PY

# The large outputs are those of the run of that size alone (its reduced
# decode is the one the variants share).
same=0
for f in "$work"/l/*.jpg; do
  cmp -s "$f" "$work/v/large/$(basename "$f")" && same=$((same + 1))
done
echo "large outputs identical to the separate run's: $same of $n"
# Each preset's outputs against its run alone: those whose reduced decode is
# the one the run shares are identical.
for i in "${!preset_names[@]}"; do
  same=0
  for f in "$work/p$i"/*.jpg; do
    cmp -s "$f" "$work/p/${preset_names[$i]}/$(basename "$f")" && same=$((same + 1))
  done
  echo "${preset_names[$i]} outputs identical to its run alone: $same of $n"
done

# Shared by the scale-out tests: a batch of small images made for the test,
# the one-run result to compare with, and the comparison.
# Sourced by the test scripts, which set $work to their scratch folder.
set -euo pipefail

skip() {
  echo "SKIPPED: $*"
  exit 77
}

# Sources: a tree of 23 small, different pictures in three folders, written
# here as plain-text PNM (P3), which the program reads.
make_sources() {
  local dir="$1" i sub
  mkdir -p "$dir/a/deep" "$dir/b" "$dir/c"
  for i in $(seq 1 23); do
    case $((i % 3)) in
      0) sub=a/deep ;; 1) sub=b ;; *) sub=c ;;
    esac
    awk -v n="$i" 'BEGIN {
      w = 8 + n; h = 6 + n % 5
      printf "P3\n%d %d\n255\n", w, h
      for (y = 0; y < h; y++) for (x = 0; x < w; x++)
        printf "%d %d %d\n", (x * 31 + n * 7) % 256, (y * 57 + n) % 256, (x * y + n * 13) % 256
    }' >"$dir/$sub/p$i.pnm"
  done
}

# Every file under a folder with its checksum, relative names, sorted.
tree_sums() {
  (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha256sum)
}

# The options every run of the test uses: the same batch, split or not.
batch_options() {
  echo "--serial --digits 3 -f png -r 75 -R -q"
}

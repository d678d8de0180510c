#!/usr/bin/env bash
# mivora-batch over very many small files: the front end's peak resident
# size (VmHWM of the mivora-batch process itself, not of its workers) and
# the throughput, for N distinct source names.
#
#   bench/many_files.sh [N] [tree|list|args] [JOBS]
#
# N sources (default 100000) named f0000000.png ... in folders of 10000,
# each a hard link to one of 16 different 16 x 16 PNG images (so that a
# million sources cost directory entries, not a million files' blocks),
# converted at 50 % into a fresh output folder. "tree" passes the folder
# with -R (the walk itself included), "list" the names through
# --files-from, "args" every name as an argument (with the stack limit
# raised so that they fit; for a program without -R or --files-from).
# Needs python3 for the set-up.
set -euo pipefail
count=${1:-100000}
mode=${2:-tree}
jobs=${3:-$(nproc)}
root=$(cd "$(dirname "$0")/.." && pwd)
batch=${MIVORA_BATCH:-$root/build/src/cli/mivora-batch}
work=${MIVORA_BENCH_DIR:-$(mktemp -d /tmp/mivora-many.XXXXXX)}
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/seeds" "$work/out"
# 16 seeds written by the program itself from a generated PNM.
for i in $(seq 0 15); do
  awk -v n="$i" 'BEGIN { printf "P3\n32 32\n255\n";
    for (y = 0; y < 32; y++) for (x = 0; x < 32; x++)
      printf "%d %d %d\n", (x * 8 + n * 16) % 256, (y * 8) % 256, (x * y + n) % 256 }' \
    >"$work/seeds/p$i.pnm"
done
"$batch" -q -o "$work/seeds" --affix= "$work"/seeds/*.pnm >/dev/null
python3 - "$work" "$count" <<'PY'
import os, sys
work, count = sys.argv[1], int(sys.argv[2])
seeds = [os.path.join(work, "seeds", "p%d.png" % i) for i in range(16)]
with open(os.path.join(work, "list"), "w") as names:
    for i in range(count):
        folder = os.path.join(work, "src", "d%03d" % (i // 10000))
        if i % 10000 == 0:
            os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "f%07d.png" % i)
        os.link(seeds[i % 16], path)
        names.write(path + "\n")
PY
sync

case "$mode" in
  list) set -- --files-from "$work/list" ;;
  args) ulimit -s unlimited; mapfile -t names <"$work/list"; set -- "${names[@]}"; unset names ;;
  *) set -- -R "$work/src" ;;
esac
start=$(date +%s.%N)
"$batch" -q -j "$jobs" -o "$work/out" "$@" >"$work/summary" 2>"$work/errors" &
pid=$!
peak=0
while kill -0 "$pid" 2>/dev/null; do
  hwm=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
  [ -n "$hwm" ] && [ "$hwm" -gt "$peak" ] && peak=$hwm
  sleep 0.2
done
wait "$pid" || true
end=$(date +%s.%N)
written=$(find "$work/out" -type f | wc -l)
cat "$work/summary"
head -3 "$work/errors"
awk -v n="$count" -v w="$written" -v s="$start" -v e="$end" -v p="$peak" -v m="$mode" -v j="$jobs" \
  'BEGIN { t = e - s; printf "%d sources (%s, -j %d): %d written in %.1f s, %.0f files/s, front end peak %.1f MB\n", n, m, j, w, t, n / t, p / 1024 }'

#!/usr/bin/env bash
# The same batch as 4 shards under GNU parallel gives byte for byte the files
# of one run: names, serial numbers and pixels.
# Usage: parallel-shards.sh MIVORA_BATCH
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
batch=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
command -v parallel >/dev/null || skip "GNU parallel is not installed (Debian package parallel)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
make_sources "$work/src"
mkdir "$work/one" "$work/shards"
"$batch" $(batch_options) -o "$work/one" "$work/src"
# --will-cite: GNU parallel's notice would otherwise wait for an answer.
parallel --will-cite --halt now,fail=1 \
  "$batch" $(batch_options) --shard {}/4 -o "$work/shards" "$work/src" ::: 1 2 3 4
tree_sums "$work/one" >"$work/one.sums"
tree_sums "$work/shards" >"$work/shards.sums"
[ "$(wc -l <"$work/one.sums")" -eq 23 ] || { echo "one run wrote $(wc -l <"$work/one.sums") files, not 23"; exit 1; }
diff "$work/one.sums" "$work/shards.sums"
echo "4 shards under GNU parallel: the 23 files of one run, byte for byte"

#!/usr/bin/env bash
# The same batch as a 4-task Slurm job array, on a single-node cluster this
# test starts itself from Debian's packages (munge, slurmctld, slurmd), gives
# byte for byte the files of one run.
#
# The cluster lives in a scratch folder with its own munge key and socket,
# ports and state, and is stopped at the end; nothing of the machine's own
# Slurm or munge set-up is used or changed. The daemons must run as root.
# When the cluster cannot start the test says why and is skipped (exit 77),
# unless MIVORA_REQUIRE_SLURM=1 (scripts/run-tests sets it when run as root,
# as on the CI machine): then that is a failure.
# Usage: slurm-array.sh MIVORA_BATCH
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
batch=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")

cannot_start() {
  if [ "${MIVORA_REQUIRE_SLURM:-0}" = 1 ]; then
    echo "FAILED: the Slurm cluster did not start: $*"
    for log in "${work:-/nonexistent}"/*.log; do
      [ -f "$log" ] && { echo "== $log"; tail -n 30 "$log"; }
    done
    exit 1
  fi
  skip "$*"
}

for program in munged slurmctld slurmd sbatch sinfo; do
  command -v "$program" >/dev/null || PATH="$PATH:/usr/sbin"
  command -v "$program" >/dev/null || skip "$program is not installed (Debian packages munge, slurmctld, slurmd, slurm-client)"
done
[ "$(id -u)" -eq 0 ] || skip "the Slurm daemons of this test must run as root"

work=$(mktemp -d /tmp/mivora-slurm.XXXXXX)
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# munge: a key of our own, its socket in the scratch folder.
dd if=/dev/urandom of="$work/munge.key" bs=1024 count=1 status=none
chmod 400 "$work/munge.key"
mkdir -m 700 "$work/munge"
munged --force --key-file="$work/munge.key" --socket="$work/munge/munge.socket" \
  --pid-file="$work/munge/munged.pid" --log-file="$work/munged.log" \
  --seed-file="$work/munge/munged.seed" 2>>"$work/munged.log" ||
  cannot_start "munged did not start"
pids+=("$(cat "$work/munge/munged.pid")")

# Ports of our own, so that the machine's own daemons (if any) are not in the way.
base=$((20000 + RANDOM % 20000))
host=$(hostname -s)
cpus=$(nproc)
mkdir -p "$work/state" "$work/spool"
cat >"$work/slurm.conf" <<CONF
ClusterName=mivora-test
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$base
SlurmdPort=$((base + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge/munge.socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SwitchType=switch/none
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
SlurmctldTimeout=30
SlurmdTimeout=30
NodeName=mivora-node NodeHostname=$host NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=batch Nodes=mivora-node Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$work/slurm.conf"

slurmctld -i -f "$SLURM_CONF" 2>>"$work/slurmctld.log" || cannot_start "slurmctld did not start"
for _ in $(seq 100); do [ -s "$work/slurmctld.pid" ] && break; sleep 0.1; done
[ -s "$work/slurmctld.pid" ] || cannot_start "slurmctld did not start"
pids+=("$(cat "$work/slurmctld.pid")")
slurmd -N mivora-node -f "$SLURM_CONF" 2>>"$work/slurmd.log" || cannot_start "slurmd did not start"
for _ in $(seq 100); do [ -s "$work/slurmd.pid" ] && break; sleep 0.1; done
[ -s "$work/slurmd.pid" ] || cannot_start "slurmd did not start"
pids+=("$(cat "$work/slurmd.pid")")

state=""
for _ in $(seq 300); do
  state=$(sinfo -h -n mivora-node -o %T 2>/dev/null || true)
  case "$state" in idle*|mixed*|allocated*) break ;; esac
  sleep 0.1
done
case "$state" in idle*|mixed*|allocated*) ;; *) cannot_start "the node did not become ready (state '$state')" ;; esac

make_sources "$work/src"
mkdir "$work/one" "$work/shards"
"$batch" $(batch_options) -o "$work/one" "$work/src"

cat >"$work/task.sh" <<TASK
#!/usr/bin/env bash
exec "$batch" $(batch_options) --shard \$((SLURM_ARRAY_TASK_ID+1))/\$SLURM_ARRAY_TASK_COUNT -o "$work/shards" "$work/src"
TASK
chmod +x "$work/task.sh"
# --wait: sbatch returns when every task has ended, non-zero if one failed.
if ! timeout 300 sbatch --wait --array=0-3 --chdir="$work" --output="$work/task-%a.out" \
    --job-name=mivora-shards "$work/task.sh" >"$work/sbatch.log" 2>&1; then
  cat "$work/sbatch.log" "$work"/task-*.out 2>/dev/null || true
  echo "FAILED: the job array did not complete"
  exit 1
fi
tree_sums "$work/one" >"$work/one.sums"
tree_sums "$work/shards" >"$work/shards.sums"
[ "$(wc -l <"$work/one.sums")" -eq 23 ] || { echo "one run wrote $(wc -l <"$work/one.sums") files, not 23"; exit 1; }
diff "$work/one.sums" "$work/shards.sums"
# Four tasks, each with its share: 6 + 6 + 6 + 5 files.
shares=$(cat "$work"/task-*.out | awk '/ written, / { print $1 }' | sort | tr '\n' ' ')
[ "$shares" = "5 6 6 6 " ] || { echo "the tasks wrote shares '$shares', not '5 6 6 6 '"; cat "$work"/task-*.out; exit 1; }
echo "a 4-task Slurm job array: the 23 files of one run, byte for byte"

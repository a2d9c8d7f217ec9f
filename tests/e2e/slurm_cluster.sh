#!/usr/bin/env bash
# A one-node Slurm cluster for the tests, in a directory of its own, run as root:
#   slurm_cluster.sh start DIR   munged (unless one runs already), slurmctld and slurmd with a
#                                minimal DIR/slurm.conf on ports of their own; returns when the
#                                node is idle (60 s at most), 1 with the logs when it is not
#   slurm_cluster.sh stop DIR    the daemons it started, by the pids in their pid files
# Commands for the cluster need SLURM_CONF=DIR/slurm.conf.
set -euo pipefail
action="${1:?start or stop}"
dir="$(cd "${2:?directory}" && pwd)"
conf="$dir/slurm.conf"

stop_pid_file() {
  local file="$1"
  [ -f "$file" ] || return 0
  local pid
  pid="$(cat "$file")"
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$file"
}

if [ "$action" = stop ]; then
  stop_pid_file "$dir/slurmd.pid"
  stop_pid_file "$dir/slurmctld.pid"
  # munged only when this cluster started it.
  if [ -f "$dir/munged.started" ]; then stop_pid_file /run/munge/munged.pid; rm -f "$dir/munged.started"; fi
  exit 0
fi

# munge: its key must belong to munge with mode 400.
if ! munge -n 2>/dev/null | unmunge >/dev/null 2>&1; then
  [ -f /etc/munge/munge.key ] || (umask 077 && dd if=/dev/urandom of=/etc/munge/munge.key bs=1024 count=1 2>/dev/null)
  chown munge:munge /etc/munge/munge.key && chmod 400 /etc/munge/munge.key
  mkdir -p /run/munge /var/log/munge /var/lib/munge && chown munge:munge /run/munge /var/log/munge /var/lib/munge
  su -s /bin/sh munge -c /usr/sbin/munged
  touch "$dir/munged.started"
  munge -n | unmunge >/dev/null
fi

# Ports away from the defaults, so that no other Slurm on the machine is met.
port=$((20000 + RANDOM % 20000))
mkdir -p "$dir/spool" "$dir/state"
cat > "$conf" <<CONF
ClusterName=virextest
SlurmctldHost=localhost
SlurmctldPort=$port
SlurmdPort=$((port + 1))
AuthType=auth/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/backfill
SlurmUser=root
ReturnToService=2
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmdSpoolDir=$dir/spool
StateSaveLocation=$dir/state
SlurmctldLogFile=$dir/ctld.log
SlurmdLogFile=$dir/d.log
NodeName=localhost CPUs=4 State=UNKNOWN
PartitionName=debug Nodes=localhost Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$conf"
slurmctld -f "$conf"
slurmd -f "$conf"
for _ in $(seq 1 120); do
  if sinfo -h -o '%t' 2>/dev/null | grep -q '^idle'; then exit 0; fi
  sleep 0.5
done
echo "slurm_cluster: the node did not become idle" >&2
tail -20 "$dir/ctld.log" "$dir/d.log" >&2 || true
exit 1

#!/usr/bin/env bash
# Runs a test program on two processors, as on a CI machine of two cores, whatever this
# machine has: its thread pools and Mesa's rasteriser start as many threads as they would
# there, so its processor time does not grow with the machine's cores. Programs running at
# once take pairs of their own while the cores last (a slot each, held by a lock that the
# program and its children keep open). Programs named in VP_UNPINNED run as they are.
# With VP_CPU_DIR set, the program's processor time (user and system seconds, children
# included) is written to VP_CPU_DIR/<program>.cpu.
set -u
run() {
  if [ -n "${VP_CPU_DIR:-}" ]; then
    local TIMEFORMAT="%U %S" rc=0
    { time "$@" 2>&3; } 3>&2 2>"$VP_CPU_DIR/$(basename "$program").cpu" || rc=$?
    exit "$rc"
  fi
  exec "$@"
}
program=$1
case " ${VP_UNPINNED:-} " in *" $(basename "$program") "*) run "$@" ;; esac
command -v taskset >/dev/null && command -v flock >/dev/null || run "$@"
# The processors this process may use, one number each ("0-3,8" is 0 1 2 3 8).
cpus=()
IFS=, read -ra ranges < <(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
for range in "${ranges[@]}"; do
  for ((cpu = ${range%-*}; cpu <= ${range#*-}; cpu++)); do cpus+=("$cpu"); done
done
n=${#cpus[@]}
[ "$n" -gt 2 ] || run "$@"
slots=${TMPDIR:-/tmp}/vp-cpu-slots
mkdir -p "$slots"
for ((slot = 0; slot < 256; slot++)); do
  exec 9>"$slots/$slot"
  if flock -n 9; then
    run taskset -c "${cpus[$((2 * slot % n))]},${cpus[$(((2 * slot + 1) % n))]}" "$@"
  fi
done
exec 9>&-
run "$@"

#!/usr/bin/env bash
# Times commands in interleaved rounds (each round runs every command once,
# in turn) and prints each one's best wall time and its best user+system
# time: on a shared machine the best of several rounds is the figure least
# disturbed by the others' work.
#
#   bench/interleaved.sh [--before 'COMMAND'] ROUNDS 'NAME=COMMAND' ...
#
# Commands run through bash -c. The --before command runs untimed ahead of
# each timed one: removing the outputs there keeps both the truncation of an
# earlier run's file and the freeing of its pages out of the figures.
set -euo pipefail
before=:
if [ "${1:-}" = --before ]; then
  before=$2
  shift 2
fi
rounds=$1
shift
declare -a names cmds best cpu
for arg in "$@"; do
  names+=("${arg%%=*}")
  cmds+=("${arg#*=}")
  best+=(999999)
  cpu+=(999999)
done
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
for ((r = 0; r < rounds; r++)); do
  for k in "${!cmds[@]}"; do
    bash -c "$before"
    /usr/bin/time -f '%e %U %S' -o "$tmp" bash -c "${cmds[$k]}" >/dev/null 2>&1
    read -r wall user sys <"$tmp"
    best[$k]=$(awk -v a="${best[$k]}" -v b="$wall" 'BEGIN { print (b < a ? b : a) }')
    cpu[$k]=$(awk -v a="${cpu[$k]}" -v u="$user" -v s="$sys" 'BEGIN { t = u + s; print (t < a ? t : a) }')
  done
done
printf '%-12s %10s %12s\n' command "best wall" "best cpu"
for k in "${!cmds[@]}"; do
  printf '%-12s %9.2fs %11.2fs\n' "${names[$k]}" "${best[$k]}" "${cpu[$k]}"
done

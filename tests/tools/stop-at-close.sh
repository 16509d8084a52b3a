#!/usr/bin/env bash
# Runs a command under strace and stops it right after it has closed the
# last descriptor that it held of FILE: the moment after a program gave the
# file up. A test holds it there while another program takes the name.
#
#   tests/tools/stop-at-close.sh FILE DIR COMMAND [ARGS...]
#
# Each close of a descriptor of FILE stops the process (strace sends it
# SIGSTOP, also under Wine, whose programs close their files' descriptors
# once the server has let the handle go). A stop after which the process
# still holds FILE ends at once. At the first after which it holds none,
# the script makes DIR/held and lets the process go on once DIR/go exists.
# At the end DIR/code holds the command's exit code, which is also the
# script's. Exits 125 without running the command where strace cannot
# trace (not installed, or ptrace not allowed).
set -u
[ $# -ge 3 ] || { echo "usage: stop-at-close.sh FILE DIR COMMAND [ARGS...]" >&2; exit 125; }
file=$(realpath -m "$1")
dir=$2
shift 2
strace -f -qq -o /dev/null true >/dev/null 2>&1 || exit 125

# strace's log tells each close of FILE ("TID close(FD) = 0") and the stop
# that follows it ("TID --- stopped by SIGSTOP ---", once for each thread).
log=$dir/strace.log
strace -f -qq -o "$log" -P "$file" -e trace=close -e signal=SIGSTOP -e inject=close:signal=SIGSTOP "$@" &
tracer=$!

# The letter of a process's or thread's state; nothing once it is gone.
state() {
  local s
  s=$(cat "$1/stat" 2>/dev/null) || return
  s=${s##*) }
  echo "${s:0:1}"
}

# A descriptor of the process leads to FILE, also once its name is gone.
holds() {
  local fd to
  for fd in /proc/"$1"/fd/*; do
    to=$(readlink "$fd" 2>/dev/null) || continue
    if [ "$to" = "$file" ] || [ "$to" = "$file (deleted)" ]; then return 0; fi
  done
  return 1
}

# Every thread of the process is stopped (or gone).
stopped() {
  local t
  for t in /proc/"$1"/task/*; do
    case $(state "$t") in
      t | T | "") ;;
      *) return 1 ;;
    esac
  done
}

# The process of a thread.
process_of() { awk '$1 == "Tgid:" { print $2 }' /proc/"$1"/status 2>/dev/null; }

held=
seen=0
declare -A closed  # processes that closed a descriptor of FILE, their stop not yet met
while true; do
  running=
  case $(state /proc/$tracer) in "" | Z) ;; *) running=1 ;; esac
  # strace ends a line only as it begins the next one: the last line read
  # may lack its end, and is read again once it has it.
  while true; do
    whole=1
    IFS= read -r line || whole=
    [ -n "$whole" ] || [ -n "$line" ] || break
    [ -z "$whole" ] || seen=$((seen + 1))
    pid=$(process_of "${line%% *}")
    [ -n "$pid" ] || continue
    case $line in
      *" close("*) [ -z "$whole" ] || closed[$pid]=1 ;;
      *" --- stopped by SIGSTOP ---")
        # Each thread tells the stop: the first one's line stands for it.
        [ -n "${closed[$pid]:-}" ] || continue
        unset "closed[$pid]"
        until stopped "$pid"; do sleep 0.01; done
        if [ -z "$held" ] && ! holds "$pid"; then
          held=1
          : >"$dir/held"
          until [ -e "$dir/go" ]; do sleep 0.02; done
        fi
        kill -CONT "$pid" 2>/dev/null
        ;;
    esac
  done < <(tail -n +$((seen + 1)) "$log" 2>/dev/null)
  [ -n "$running" ] || break
  sleep 0.01
done
wait "$tracer"
rc=$?
echo "$rc" >"$dir/code.part" && mv "$dir/code.part" "$dir/code"
exit "$rc"

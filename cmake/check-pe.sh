#!/usr/bin/env bash
# Checks that files are Windows executables (PE images, not DLLs) for one
# machine type: 0x14c (i386, PE32, the default) or 0x8664 (x64, PE32+).
#   check-pe.sh [--machine 0x14c|0x8664] FILE...
# Prints one line per file and exits 1 when a file is missing or wrong, or
# when no file is named.
set -euo pipefail

machine=0x14c
if [ "${1:-}" = "--machine" ]; then
  [ $# -ge 2 ] || { echo "check-pe.sh: --machine needs a value" >&2; exit 2; }
  machine=$2
  shift 2
fi
case $((machine)) in
  $((0x14c))) want_magic=$((0x10b)); label="PE32 i386" ;;
  $((0x8664))) want_magic=$((0x20b)); label="PE32+ x64" ;;
  *) echo "check-pe.sh: unknown machine $machine" >&2; exit 2 ;;
esac
[ $# -gt 0 ] || { echo "check-pe.sh: no files to check" >&2; exit 1; }

# Little-endian unsigned number of $3 bytes at offset $2 of file $1.
le() {
  od -An -v -tu1 -j "$2" -N "$3" "$1" | awk '{ for (i = 1; i <= NF; i++) { v += $i * m; m *= 256 } }
    BEGIN { m = 1 } END { printf "%d", v }'
}

check() {
  local f=$1 size pe
  [ -f "$f" ] || { echo "missing"; return 1; }
  size=$(stat -c %s "$f")
  [ "$size" -ge 64 ] || { echo "too short for a DOS header"; return 1; }
  [ "$(le "$f" 0 2)" -eq $((0x5A4D)) ] || { echo "no MZ signature"; return 1; }
  pe=$(le "$f" 60 4)
  [ $((pe + 26)) -le "$size" ] || { echo "PE header offset $pe outside the file"; return 1; }
  [ "$(le "$f" "$pe" 4)" -eq $((0x4550)) ] || { echo "no PE signature at $pe"; return 1; }
  local m c magic
  m=$(le "$f" $((pe + 4)) 2)
  c=$(le "$f" $((pe + 22)) 2)
  magic=$(le "$f" $((pe + 24)) 2)
  [ "$m" -eq $((machine)) ] || { printf 'machine 0x%x, expected 0x%x\n' "$m" $((machine)); return 1; }
  [ "$magic" -eq "$want_magic" ] || { printf 'optional header magic 0x%x, expected 0x%x\n' "$magic" "$want_magic"; return 1; }
  [ $((c & 0x0002)) -ne 0 ] || { echo "not marked executable"; return 1; }
  [ $((c & 0x2000)) -eq 0 ] || { echo "a DLL, not a program"; return 1; }
  echo "$label"
}

bad=0
for f in "$@"; do
  if what=$(check "$f"); then
    echo "ok   $f: $what"
  else
    echo "FAIL $f: $what"
    bad=1
  fi
done
exit $bad

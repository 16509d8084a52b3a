#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (only those that
# are missing; a complete machine never touches apt), then configures and
# builds the targets.
#
#   ./build.sh                    native, windows-x64 and windows-x86
#   ./build.sh PRESET...          only these presets (also native-asan)
#   ./build.sh --install-only     packages only
set -euo pipefail
cd "$(dirname "$0")"

ZEN_PACKAGES=(
  cmake make g++ clang libclang-rt-14-dev zlib1g-dev libgtest-dev googletest libbenchmark-dev
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix libz-mingw-w64-dev
  # 64-bit Wine only: 32-bit programs cannot run on these machines.
  wine wine64
  xvfb x11-apps hyperfine rdiff xdelta3
  # The help file is compiled with chmcmd.
  fp-utils
)

install_missing() {
  local missing=() p
  for p in "${ZEN_PACKAGES[@]}"; do
    if [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" != "installed" ]; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "build.sh: installing ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  local log
  log=$(mktemp)
  if ! { "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
         "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
           -o Dpkg::Use-Pty=0 "${missing[@]}"; } </dev/null >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "build.sh: installing packages failed" >&2
    return 1
  fi
  rm -f "$log"
}

build_preset() {
  local preset=$1
  # Configuring again is quick and mends a tree whose last configure failed.
  cmake --preset "$preset" --log-level=WARNING >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)"
}

install_missing
[ "${1:-}" = "--install-only" ] && exit 0

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(native windows-x64 windows-x86)
for preset in "${presets[@]}"; do
  echo "build.sh: building $preset"
  build_preset "$preset"
done

# The Windows deliverables side by side, as the patch creator finds the
# runners and the help file beside itself: dist/windows/.
dist=dist/windows
mkdir -p "$dist"
for f in build/windows-x64/ZTC.exe build/windows-x64/Zentor.exe build/windows-x64/ZentorRun64.exe \
         build/windows-x64/TallyfoldUtilities.chm build/windows-x86/ZentorRun.exe; do
  if [ -f "$f" ]; then cp -p "$f" "$dist/"; fi
done

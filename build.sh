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
  cmake make g++ clang libclang-rt-14-dev libdeflate-dev libgtest-dev googletest libbenchmark-dev
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  # apt-get source unpacks Debian's source package of libdeflate with dpkg-source.
  dpkg-dev
  # 64-bit Wine only: 32-bit programs cannot run on these machines.
  wine wine64
  xvfb x11-apps hyperfine rdiff xdelta3
  # The help file is compiled with chmcmd.
  fp-utils
  # A small FUSE file system of the tests stands for one that cannot lock.
  libfuse3-dev fuse3 pkgconf
  # Tests hold a job at a point: between the create of its output and its lock, or
  # right after it closes a file (tests/tools/stop-at-close.sh).
  strace
)

# Runs a command with its output held back: shown only when it fails,
# followed by "build.sh: WHAT failed".
quietly() {
  local what=$1 log
  shift
  log=$(mktemp)
  if ! "$@" </dev/null >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "build.sh: $what failed" >&2
    return 1
  fi
  rm -f "$log"
}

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
  quietly "installing packages" "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
    quietly "installing packages" "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
      --no-install-recommends -o Dpkg::Use-Pty=0 "${missing[@]}"
}

# libdeflate for the Windows builds: Debian's source package of the version
# installed natively, fetched once with apt-get source through an apt
# configuration of our own under build/deps/apt (its own source list, lists
# and cache), so that the system's apt sources stay as they are.
deps=build/deps
libdeflate_src=$deps/libdeflate-src

# The mirrors and suites that the machine's own apt uses for the Debian
# release it runs ("URI SUITE" lines: the release and its updates and
# security suites), from one-line and deb822 sources alike.
debian_sources() {
  local codename=$1
  {
    awk -v c="$codename" '$1 == "deb" {
        i = 2
        if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
        if ($(i + 1) == c || index($(i + 1), c "-") == 1) print $i, $(i + 1)
      }' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null
    awk -v c="$codename" 'BEGIN { RS = ""; FS = "\n" }
      {
        t = u = s = ""
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^Types:/) t = $i
          if ($i ~ /^URIs:/) u = $i
          if ($i ~ /^Suites:/) s = $i
        }
        if ((t " ") !~ /[ \t]deb[ \t]/) next
        sub(/^URIs:[ \t]*/, "", u)
        split(u, uris, /[ \t]+/)
        sub(/^Suites:[ \t]*/, "", s)
        n = split(s, suites, /[ \t]+/)
        for (k = 1; k <= n; k++)
          if (suites[k] == c || index(suites[k], c "-") == 1) print uris[1], suites[k]
      }' /etc/apt/sources.list.d/*.sources 2>/dev/null
  } | awk '!seen[$0]++'
}

fetch_libdeflate() {
  [ -f "$libdeflate_src/.fetched" ] && return 0
  local codename sources version apt keyring signed opts
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  sources=$(debian_sources "$codename")
  if [ -z "$codename" ] || [ -z "$sources" ]; then
    echo "build.sh: no Debian source for '$codename' in the apt configuration" >&2
    return 1
  fi
  version=$(dpkg-query -W -f='${source:Version}' libdeflate-dev 2>/dev/null || true)
  apt=$(pwd -P)/$deps/apt
  rm -rf "$apt" "$libdeflate_src"
  mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial" "$libdeflate_src"
  keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  signed=
  [ -f "$keyring" ] && signed="[signed-by=$keyring] "
  awk -v s="$signed" '{ print "deb-src " s $1 " " $2 " main" }' <<<"$sources" >"$apt/sources.list"
  opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
        -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o "APT::Sandbox::User=$(id -un)")
  echo "build.sh: fetching Debian's source package of libdeflate ${version:-(newest)}"
  quietly "fetching the source package of libdeflate" apt-get "${opts[@]}" update || return 1
  (cd "$libdeflate_src" &&
    quietly "fetching the source package of libdeflate" apt-get "${opts[@]}" source "libdeflate${version:+=$version}") ||
    return 1
  touch "$libdeflate_src/.fetched"
}

# Builds libdeflatestatic.lib with the package's own Makefile for one
# mingw-w64 compiler, in a copy of the sources of its own.
build_libdeflate() {
  local triplet=$1 out=$deps/libdeflate-$1 src
  [ -f "$out/libdeflatestatic.lib" ] && [ -f "$out/libdeflate.h" ] && return 0
  fetch_libdeflate || return 1
  src=$(find "$libdeflate_src" -mindepth 1 -maxdepth 1 -type d -name 'libdeflate-*' | head -n 1)
  [ -n "$src" ] || { echo "build.sh: the libdeflate sources are missing from $libdeflate_src" >&2; return 1; }
  echo "build.sh: building libdeflate for $triplet"
  rm -rf "$out"
  cp -a "$src" "$out"
  # A section per function, so that the runner, which only decodes, leaves
  # the compressor out.
  quietly "building libdeflate for $triplet" make -C "$out" -j "$(nproc)" --no-print-directory \
    CC="$triplet-gcc-posix" AR="$triplet-ar" CFLAGS="-ffunction-sections -fdata-sections" libdeflatestatic.lib
}

build_preset() {
  local preset=$1
  case $preset in
    windows-x64) build_libdeflate x86_64-w64-mingw32 ;;
    windows-x86) build_libdeflate i686-w64-mingw32 ;;
  esac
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

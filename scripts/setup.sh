#!/usr/bin/env bash
# Prepares this checkout for building and testing: Debian packages, and EDK II
# (MdePkg, BaseTools, Conf, edksetup.sh) from Debian's edk2 source package,
# unpacked under .edk2/<release>/ in the repo. Safe to run again; it only
# does what is missing.
#
#   [EDK2_VERSION=2022.11|2025.02] scripts/setup.sh [build|clang|test|run|qemu|sign|fuzz]...
#   scripts/setup.sh --list-packages WORD...   the Debian packages the words
#                                              install, one a line (clang's
#                                              versioned ones with @CLANG@)
#   scripts/setup.sh --packages-only WORD...   install those packages, no more
#
# EDK2_VERSION defaults to the release the machine's Debian ships (2022.11
# on Debian 12, 2025.02 on Debian 13). test prepares every release, and the
# OVMF of each release's distribution.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=release.sh
. "$ROOT/scripts/release.sh"
EDK2_VERSION=${EDK2_VERSION:-$(release_default)}
MODE=all
case "${1:-}" in
  --list-packages) MODE=list; shift ;;
  --packages-only) MODE=packages; shift ;;
esac
WANT=("$@")
[ ${#WANT[@]} -eq 0 ] && WANT=(build)

say() { printf 'setup: %s\n' "$*"; }
die() { printf 'setup: error: %s\n' "$*" >&2; exit 1; }
release_known "$EDK2_VERSION" || die "EDK2_VERSION=$EDK2_VERSION is not a supported release; use one of: ${ORLIX_RELEASES[*]}"
[ -n "$(os_codename)" ] || die "no VERSION_CODENAME in /etc/os-release: the set-up needs a Debian 12 or 13 machine"

# --- Debian packages -------------------------------------------------------
# build: the EDK II build. clang: what the CLANGDWARF and CLANGPDB tool
# chains call (clang, lld's ld.lld and lld-link, llvm's llvm-ar, llvm-lib and
# llvm-rc). run: the host build (model, tests, board), which the
# board's command needs whole. qemu: the OVMF sessions (pexpect stands at
# their console). sign: Secure Boot
# signing (sbsigntool) and signature lists (efitools). fuzz: the libFuzzer
# build (clang and its compiler runtime). test: all, clang-tidy for the
# static analysis of the package's sources, the antlr4 runtime that
# BaseTools' Ecc parses C with, libclang's Python binding for the check of
# the C++ function headers, and faketime, under whose clock the
# reproducibility test builds one of its checkouts. The scripts that read
# images and link output (PE through pefile, ELF through pyelftools) come
# with run, qemu, sign and test, whose commands call them.
# The packages named for clang's version (its compiler runtime, libclang's
# Python binding) take the version of the distribution's clang: 14 on
# Debian 12, 19 on Debian 13.
PKGS=(build-essential nasm uuid-dev python3 xz-utils dpkg-dev)
CLANG_PKGS=(clang lld llvm)
HOST_PKGS=(cmake ninja-build g++ googletest libgtest-dev libunicorn-dev)
QEMU_PKGS=(qemu-system-x86 ovmf mtools dosfstools python3-pexpect)
SIGN_PKGS=(sbsigntool efitools openssl)
FUZZ_PKGS=(cmake ninja-build clang libclang-rt-@CLANG@-dev)
ANALYSIS_PKGS=(clang-tidy python3-antlr4 python3-clang-@CLANG@)
REPRO_PKGS=(faketime debootstrap)
IMAGE_PKGS=(python3-pefile python3-pyelftools)
RELEASES=("$EDK2_VERSION")
OVMF=0
for w in "${WANT[@]}"; do
  case "$w" in
    build) ;;
    clang) PKGS+=("${CLANG_PKGS[@]}") ;;
    test) PKGS+=("${CLANG_PKGS[@]}" "${HOST_PKGS[@]}" "${QEMU_PKGS[@]}" "${SIGN_PKGS[@]}" "${FUZZ_PKGS[@]}" "${ANALYSIS_PKGS[@]}" "${REPRO_PKGS[@]}" "${IMAGE_PKGS[@]}")
          RELEASES=("${ORLIX_RELEASES[@]}"); OVMF=1 ;;
    run)  PKGS+=("${HOST_PKGS[@]}" "${IMAGE_PKGS[@]}") ;;
    qemu) PKGS+=("${QEMU_PKGS[@]}" "${IMAGE_PKGS[@]}"); OVMF=1 ;;
    sign) PKGS+=("${SIGN_PKGS[@]}" "${IMAGE_PKGS[@]}") ;;
    fuzz) PKGS+=("${FUZZ_PKGS[@]}") ;;
    *) die "unknown set-up target '$w' (known: build clang test run qemu sign fuzz)" ;;
  esac
done

if [ $MODE = list ]; then
  printf '%s\n' "${PKGS[@]}" | awk '!seen[$0]++'
  exit 0
fi

# One query for every package (a package dpkg does not know is missing too).
missing_of() {
  local -A installed=()
  local name status p
  local -a missing=()
  while read -r name status; do
    [ "$status" = "install ok installed" ] && installed[$name]=1
  done < <(dpkg-query -W -f='${Package} ${Status}\n' "$@" 2>/dev/null || true)
  for p in "$@"; do
    [ -n "${installed[$p]:-}" ] || [[ " ${missing[*]} " == *" $p "* ]] || missing+=("$p")
  done
  echo "${missing[*]}"
}
install_packages() {
  local -a missing
  read -r -a missing <<<"$(missing_of "$@")"
  [ ${#missing[@]} -gt 0 ] || return 0
  if [ "$(id -u)" -ne 0 ]; then
    die "missing Debian packages: ${missing[*]} (install them as root: apt-get install ${missing[*]})"
  fi
  say "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null 2>&1 || {
    apt-get update >/dev/null 2>&1 || die "apt-get update failed: check the machine's apt sources (apt-get update shows why)"
    apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null 2>&1 \
      || die "could not install ${missing[*]} from the machine's Debian archive (apt-get install ${missing[*]} shows why)"
  }
}
plain=() versioned=()
for p in "${PKGS[@]}"; do
  if [[ "$p" == *@CLANG@* ]]; then versioned+=("$p"); else plain+=("$p"); fi
done
install_packages "${plain[@]}"
if [ ${#versioned[@]} -gt 0 ]; then
  install_packages clang
  clang_major=$(clang -dumpversion 2>/dev/null | cut -d. -f1)
  [ -n "$clang_major" ] || die "clang is installed but does not say its version (clang -dumpversion)"
  install_packages "${versioned[@]//@CLANG@/$clang_major}"
fi
[ $MODE = packages ] && exit 0

# --- EDK II from Debian's edk2 source package ------------------------------
# Sources files derived from the machine's own Debian sources, for the Debian
# release that ships the EDK II release (deb-src for edk2, deb for its OVMF),
# kept in a private apt state per release so that the system's apt
# configuration is untouched. The state knows nothing installed: a machine's
# own, newer ovmf (Debian 13's, when Debian 12's is fetched) is no candidate.
apt_private() {
  local codename=$1 apt_dir="$ROOT/.edk2/apt/$1"
  APT_OPTS=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
            -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
            -o "Dir::State::status=/dev/null" -o "APT::Sandbox::User=root")
  APT_LOG="$apt_dir/update.log"
  [ -f "$apt_dir/.updated" ] && return 0
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/sources.list.d" "$apt_dir/cache/archives/partial"
  rm -f "$apt_dir/sources.list.d/"*
  local type
  for type in deb-src deb; do
    python3 "$ROOT/scripts/derive-apt-sources.py" "$apt_dir/sources.list.d/debian-$type.sources" \
      --suite "$codename" --types "$type" \
      || die "found no Debian apt sources in /etc/apt to derive $codename entries from: add the machine's Debian mirror to /etc/apt/sources.list.d"
  done
  say "fetching the Debian $codename package lists"
  # A source that cannot be reached is not fatal while another one has what
  # is looked for.
  apt-get "${APT_OPTS[@]}" update >"$APT_LOG" 2>&1 || say "apt update of the $codename lists reported errors (see $APT_LOG)"
  touch "$apt_dir/.updated"
}

fetch_edk2() {
  local release=$1 dir=$2 codename ver
  codename=$(release_codename "$release")
  apt_private "$codename"
  mkdir -p "$dir/download"
  ver=$(apt-cache "${APT_OPTS[@]}" showsrc edk2 2>/dev/null | awk '/^Version:/ {print $2}' | grep "^$release" | sort -V | tail -n1 || true)
  if [ -z "$ver" ]; then
    rm -f "$ROOT/.edk2/apt/$codename/.updated"
    die "no edk2 $release source package in the machine's Debian archive for $codename (see $APT_LOG; the mirror must serve $codename)"
  fi
  say "downloading edk2 $ver source ($codename)"
  (cd "$dir/download" && apt-get "${APT_OPTS[@]}" source --download-only "edk2=$ver" >"$dir/source.log" 2>&1) \
    || die "download of the edk2 $ver source failed (see $dir/source.log)"
}

extract_edk2() {
  local release=$1 dir=$2 orig top
  orig=$(ls "$dir"/download/edk2_"$release"*.orig.tar.* 2>/dev/null | head -n1 || true)
  [ -n "$orig" ] || die "edk2 orig tarball missing from $dir/download: remove $dir and run the set-up again"
  top=$({ tar -tf "$orig" 2>/dev/null || true; } | head -n1 | cut -d/ -f1)
  rm -rf "$dir/src.tmp"; mkdir -p "$dir/src.tmp"
  say "extracting MdePkg, BaseTools, Conf and edksetup.sh of edk2 $release"
  tar -xf "$orig" -C "$dir/src.tmp" --strip-components=1 \
    "$top/MdePkg" "$top/BaseTools" "$top/edksetup.sh" "$top/Conf" 2>/dev/null \
    || tar -xf "$orig" -C "$dir/src.tmp" --strip-components=1 \
    "$top/MdePkg" "$top/BaseTools" "$top/edksetup.sh" \
    || die "could not extract MdePkg and BaseTools from $orig"
  rm -rf "$dir/edk2"; mv "$dir/src.tmp" "$dir/edk2"
}

# The BaseTools C tools the build calls: GenFw converts the images; GenSec,
# GenFfs and GenFv make the driver's firmware file and volume (.fdf);
# LzmaCompress is what FMMT unpacks and packs OVMF's compressed volume with.
BASETOOLS_C=(GenFw GenSec GenFfs GenFv LzmaCompress)
basetools_missing() {
  local t
  for t in "${BASETOOLS_C[@]}"; do
    [ -x "$1/edk2/BaseTools/Source/C/bin/$t" ] || return 0
  done
  return 1
}

build_basetools() {
  local dir=$1 bt="$1/edk2/BaseTools" t
  say "building BaseTools of edk2 ${dir##*/} (Common, ${BASETOOLS_C[*]})"
  make -C "$bt/Source/C/Common" -j"$(nproc)" >"$dir/basetools.log" 2>&1 \
    || die "BaseTools build failed (see $dir/basetools.log)"
  for t in "${BASETOOLS_C[@]}"; do
    make -C "$bt/Source/C/$t" -j"$(nproc)" >>"$dir/basetools.log" 2>&1 \
      || die "BaseTools build of $t failed (see $dir/basetools.log)"
    [ -x "$bt/Source/C/bin/$t" ] || die "$t was not built (see $dir/basetools.log)"
  done
}

# --- OVMF of another Debian release ----------------------------------------
# The sessions boot each release's images on the OVMF its distribution
# ships. The machine's own distribution's is the installed ovmf package;
# another's is downloaded through the private apt state and unpacked with
# dpkg-deb under .edk2/ovmf/<codename>, never installed.
fetch_ovmf() {
  local codename=$1 dir="$ROOT/.edk2/ovmf/$1" deb
  [ -f "$dir/usr/share/OVMF/OVMF_CODE_4M.fd" ] && return 0
  apt_private "$codename"
  rm -rf "$dir.tmp"; mkdir -p "$dir.tmp"
  say "downloading Debian $codename's ovmf"
  (cd "$dir.tmp" && apt-get "${APT_OPTS[@]}" download ovmf >download.log 2>&1) \
    || die "download of Debian $codename's ovmf failed (see $dir.tmp/download.log)"
  deb=$(ls "$dir.tmp"/ovmf_*.deb 2>/dev/null | head -n1 || true)
  [ -n "$deb" ] || die "no ovmf package was downloaded for $codename (see $dir.tmp/download.log)"
  dpkg-deb -x "$deb" "$dir.tmp" || die "could not unpack $deb"
  [ -f "$dir.tmp/usr/share/OVMF/OVMF_CODE_4M.fd" ] || die "$deb holds no usr/share/OVMF/OVMF_CODE_4M.fd"
  rm -rf "$dir"; mv "$dir.tmp" "$dir"
}

for release in "${RELEASES[@]}"; do
  dir="$ROOT/.edk2/$release"
  if [ ! -f "$dir/edk2/MdePkg/MdePkg.dec" ]; then
    [ -n "$(ls "$dir"/download/edk2_"$release"*.orig.tar.* 2>/dev/null)" ] || fetch_edk2 "$release" "$dir"
    extract_edk2 "$release" "$dir"
  fi
  if basetools_missing "$dir"; then build_basetools "$dir"; fi
  if [ $OVMF -eq 1 ] && [ "$(release_codename "$release")" != "$(os_codename)" ]; then
    fetch_ovmf "$(release_codename "$release")"
  fi
  say "ready ($dir/edk2)"
done

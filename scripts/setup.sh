#!/usr/bin/env bash
# Prepares this checkout for building and testing: Debian packages, and EDK II
# (MdePkg, BaseTools, Conf, edksetup.sh) from Debian's edk2 source package,
# unpacked under .edk2/ in the repo. Safe to run again; it only does what is
# missing. Usage: scripts/setup.sh [build|clang|test|run|qemu|sign|fuzz]...
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
EDK2_DIR="$ROOT/.edk2"
EDK2_VERSION="2022.11"
WANT=("$@")
[ ${#WANT[@]} -eq 0 ] && WANT=(build)

say() { printf 'setup: %s\n' "$*"; }
die() { printf 'setup: error: %s\n' "$*" >&2; exit 1; }

# --- Debian packages -------------------------------------------------------
# build: the EDK II build. clang: what the CLANGDWARF and CLANGPDB tool
# chains call (clang, lld's ld.lld and lld-link, llvm's llvm-ar, llvm-lib and
# llvm-rc). run: the host build (model, tests, board, tools), which the
# board's command needs whole. qemu: the OVMF sessions. sign: Secure Boot
# signing (sbsigntool) and signature lists (efitools). fuzz: the libFuzzer
# build (clang and its compiler runtime). test: all, clang-tidy for the
# static analysis of the package's sources, the antlr4 runtime that
# BaseTools' Ecc parses C with, libclang's Python binding for the check of
# the C++ function headers, and faketime, under whose clock the
# reproducibility test builds one of its checkouts. The scripts that read
# images and link output (PE through pefile, ELF through pyelftools) come
# with run, qemu, sign and test, whose commands call them.
PKGS=(build-essential nasm uuid-dev python3 xz-utils dpkg-dev)
CLANG_PKGS=(clang lld llvm)
HOST_PKGS=(cmake ninja-build g++ googletest libgtest-dev libunicorn-dev)
QEMU_PKGS=(qemu-system-x86 ovmf mtools dosfstools)
SIGN_PKGS=(sbsigntool efitools openssl)
FUZZ_PKGS=(cmake ninja-build clang libclang-rt-14-dev)
ANALYSIS_PKGS=(clang-tidy python3-antlr4 python3-clang-14)
REPRO_PKGS=(faketime)
IMAGE_PKGS=(python3-pefile python3-pyelftools)
for w in "${WANT[@]}"; do
  case "$w" in
    build) ;;
    clang) PKGS+=("${CLANG_PKGS[@]}") ;;
    test) PKGS+=("${CLANG_PKGS[@]}" "${HOST_PKGS[@]}" "${QEMU_PKGS[@]}" "${SIGN_PKGS[@]}" "${FUZZ_PKGS[@]}" "${ANALYSIS_PKGS[@]}" "${REPRO_PKGS[@]}" "${IMAGE_PKGS[@]}") ;;
    run)  PKGS+=("${HOST_PKGS[@]}" "${IMAGE_PKGS[@]}") ;;
    qemu) PKGS+=("${QEMU_PKGS[@]}" "${IMAGE_PKGS[@]}") ;;
    sign) PKGS+=("${SIGN_PKGS[@]}" "${IMAGE_PKGS[@]}") ;;
    fuzz) PKGS+=("${FUZZ_PKGS[@]}") ;;
    *) die "unknown set-up target '$w'" ;;
  esac
done

# One query for every package (a package dpkg does not know is missing too).
declare -A installed=()
while read -r name status; do
  [ "$status" = "install ok installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${PKGS[@]}" 2>/dev/null || true)
missing=()
for p in "${PKGS[@]}"; do
  [ -n "${installed[$p]:-}" ] || [[ " ${missing[*]} " == *" $p "* ]] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    die "missing Debian packages: ${missing[*]} (install them as root: apt-get install ${missing[*]})"
  fi
  say "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null 2>&1 || {
    apt-get update >/dev/null || die "apt-get update failed"
    apt-get install -y --no-install-recommends "${missing[@]}" || die "could not install: ${missing[*]}"
  }
fi

# --- EDK II from Debian's edk2 source package ------------------------------
# A deb-src sources file derived from the machine's own Debian sources, kept
# in a private apt state so that the system's apt configuration is untouched.
fetch_edk2() {
  local apt_dir="$EDK2_DIR/apt" dl="$EDK2_DIR/download"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/sources.list.d" "$dl"
  rm -f "$apt_dir/sources.list.d/"*
  python3 "$ROOT/scripts/derive-apt-sources.py" "$apt_dir/sources.list.d/debian-src.sources" \
    || die "found no Debian apt sources to derive deb-src entries from"
  local opts=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
              -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
              -o "APT::Sandbox::User=root")
  mkdir -p "$apt_dir/cache/archives/partial"
  say "fetching the edk2 source package list"
  # A source that cannot be reached is not fatal while another one has edk2.
  apt-get "${opts[@]}" update >"$apt_dir/update.log" 2>&1 || say "apt update of the deb-src lists reported errors (see $apt_dir/update.log)"
  local ver
  ver=$(apt-cache "${opts[@]}" showsrc edk2 2>/dev/null | awk '/^Version:/ {print $2}' | grep "^$EDK2_VERSION" | sort -V | tail -n1)
  [ -n "$ver" ] || die "no edk2 $EDK2_VERSION source package in the machine's Debian archive (see $apt_dir/update.log)"
  say "downloading edk2 $ver source"
  (cd "$dl" && apt-get "${opts[@]}" source --download-only "edk2=$ver" >"$apt_dir/source.log" 2>&1) \
    || die "download of edk2 source failed (see $apt_dir/source.log)"
}

extract_edk2() {
  local orig
  orig=$(ls "$EDK2_DIR"/download/edk2_"$EDK2_VERSION"*.orig.tar.* 2>/dev/null | head -n1 || true)
  [ -n "$orig" ] || die "edk2 orig tarball missing from $EDK2_DIR/download"
  local top
  top=$({ tar -tf "$orig" 2>/dev/null || true; } | head -n1 | cut -d/ -f1)
  rm -rf "$EDK2_DIR/src.tmp"; mkdir -p "$EDK2_DIR/src.tmp"
  say "extracting MdePkg, BaseTools, Conf and edksetup.sh"
  tar -xf "$orig" -C "$EDK2_DIR/src.tmp" --strip-components=1 \
    "$top/MdePkg" "$top/BaseTools" "$top/edksetup.sh" "$top/Conf" 2>/dev/null \
    || tar -xf "$orig" -C "$EDK2_DIR/src.tmp" --strip-components=1 \
    "$top/MdePkg" "$top/BaseTools" "$top/edksetup.sh"
  rm -rf "$EDK2_DIR/edk2"; mv "$EDK2_DIR/src.tmp" "$EDK2_DIR/edk2"
}

# The BaseTools C tools the build calls: GenFw converts the images; GenSec,
# GenFfs and GenFv make the driver's firmware file and volume (.fdf);
# LzmaCompress is what FMMT unpacks and packs OVMF's compressed volume with.
BASETOOLS_C=(GenFw GenSec GenFfs GenFv LzmaCompress)
basetools_missing() {
  local t
  for t in "${BASETOOLS_C[@]}"; do
    [ -x "$EDK2_DIR/edk2/BaseTools/Source/C/bin/$t" ] || return 0
  done
  return 1
}

build_basetools() {
  local bt="$EDK2_DIR/edk2/BaseTools" t
  say "building BaseTools (Common, ${BASETOOLS_C[*]})"
  make -C "$bt/Source/C/Common" -j"$(nproc)" >"$EDK2_DIR/basetools.log" 2>&1 \
    || die "BaseTools build failed (see $EDK2_DIR/basetools.log)"
  for t in "${BASETOOLS_C[@]}"; do
    make -C "$bt/Source/C/$t" -j"$(nproc)" >>"$EDK2_DIR/basetools.log" 2>&1 \
      || die "BaseTools build of $t failed (see $EDK2_DIR/basetools.log)"
    [ -x "$bt/Source/C/bin/$t" ] || die "$t was not built (see $EDK2_DIR/basetools.log)"
  done
}

if [ ! -f "$EDK2_DIR/edk2/MdePkg/MdePkg.dec" ]; then
  [ -n "$(ls "$EDK2_DIR"/download/edk2_"$EDK2_VERSION"*.orig.tar.* 2>/dev/null)" ] || fetch_edk2
  extract_edk2
fi
if basetools_missing; then build_basetools; fi
say "ready ($EDK2_DIR/edk2)"

#!/usr/bin/env bash
# The EDK II releases the package is built and tested against, and what
# follows from each: the Debian release whose edk2 source package and OVMF
# carry it, and the tag of its GCC tool chain (2025.02 deprecates GCC5 for
# GCC; both still work there).
#
#   scripts/release.sh --list            the releases, oldest first
#   scripts/release.sh --default         the release of this machine's Debian
#   scripts/release.sh --codename REL    the Debian codename that ships REL
#   scripts/release.sh --gcc-tag REL     GCC5 or GCC
#   scripts/release.sh --ovmf REL        the directory of REL's OVMF images
#
# Sourced, it defines the same as functions (release_codename, ...).
ORLIX_RELEASES=(2022.11 2025.02)

release_known() {
  local r
  for r in "${ORLIX_RELEASES[@]}"; do [ "$r" = "$1" ] && return 0; done
  return 1
}

release_codename() {
  case "$1" in
    2022.11) echo bookworm ;;
    2025.02) echo trixie ;;
    *) return 1 ;;
  esac
}

release_gcc_tag() {
  case "$1" in
    2022.11) echo GCC5 ;;
    *) echo GCC ;;
  esac
}

# The directory that holds the OVMF images of the distribution that ships
# a release: the system's own for the machine's distribution, else the
# unpacked package the set-up fetched (ROOT is the checkout).
release_ovmf_dir() {
  local codename
  codename=$(release_codename "$1")
  if [ "$codename" = "$(os_codename)" ]; then
    echo /usr/share/OVMF
  else
    echo "$2/.edk2/ovmf/$codename/usr/share/OVMF"
  fi
}

os_codename() {
  local key value
  [ -r /etc/os-release ] || return 0
  while IFS='=' read -r key value; do
    if [ "$key" = VERSION_CODENAME ]; then echo "${value//\"/}"; fi
  done </etc/os-release
}

# The release of the machine's own distribution; on another distribution,
# the newest.
release_default() {
  local codename r
  codename=$(os_codename)
  for r in "${ORLIX_RELEASES[@]}"; do
    [ "$(release_codename "$r")" = "$codename" ] && { echo "$r"; return; }
  done
  echo "${ORLIX_RELEASES[-1]}"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  case "${1:-}" in
    --list) printf '%s\n' "${ORLIX_RELEASES[@]}" ;;
    --default) release_default ;;
    --codename) release_codename "${2:?release}" ;;
    --gcc-tag) release_gcc_tag "${2:?release}" ;;
    --ovmf) release_ovmf_dir "${2:?release}" "$(cd "$(dirname "$0")/.." && pwd)" ;;
    *) echo "usage: $0 --list | --default | --codename REL | --gcc-tag REL | --ovmf REL" >&2; exit 2 ;;
  esac
fi

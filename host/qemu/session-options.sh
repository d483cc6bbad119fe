# The command line every OVMF session script takes, for the scripts that
# source this file:
#
#   session_options NAME "$@"
#
# reads --quiet, --check, --timeout SECONDS, --out DIR, --cell CELL,
# --edk2 RELEASE, --ovmf DIR and --firmware RELEASE into QUIET (1 or 0),
# CHECK, TIMEOUT, OUT, CELL, RELEASE, OVMF_DIR and FIRMWARE over the
# defaults the caller set; --help prints the caller's leading comment
# block. NAME prefixes the messages. Then
#
#   session_release NAME ROOT
#
# settles what was left open: RELEASE (default EDK2_VERSION, else the
# machine's, scripts/release.sh --default), CELL (default the release's
# DEBUG cell of its GCC tag: DEBUG_GCC5 on 2022.11, DEBUG_GCC on 2025.02),
# IMAGES (build/RELEASE/CELL, where make matrix puts the cell's images),
# WORKSPACE (the release's matrix workspace, whose build tree holds the
# link maps), and the firmware: OVMF_DIR, the directory given with --ovmf,
# else that of the distribution that ships FIRMWARE (default RELEASE:
# each release on its own distribution's OVMF; scripts/release.sh --ovmf),
# and OVMF_NAME, what the messages call it. It puts the repository's
# scripts/ on PYTHONPATH, where the checkers find the metadata reader
# (edk2_metadata.py).

session_options() {
  local name=$1
  shift
  while [ $# -gt 0 ]; do
    case "$1" in
      --quiet) QUIET=1 ;;
      --check) CHECK=1 ;;
      --timeout) TIMEOUT=$2; shift ;;
      --out) OUT=$2; shift ;;
      --cell) CELL=$2; shift ;;
      --edk2) RELEASE=$2; shift ;;
      --ovmf) OVMF_DIR=$2; shift ;;
      --firmware) FIRMWARE=$2; shift ;;
      -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
      *) echo "$name: unknown option '$1'" >&2; exit 2 ;;
    esac
    shift
  done
}

session_release() {
  local name=$1 root=$2 r
  # shellcheck source=../../scripts/release.sh
  . "$root/scripts/release.sh"
  export PYTHONPATH="$root/scripts${PYTHONPATH:+:$PYTHONPATH}"
  RELEASE=${RELEASE:-${EDK2_VERSION:-$(release_default)}}
  for r in "$RELEASE" ${FIRMWARE:+"$FIRMWARE"}; do
    release_known "$r" || { echo "$name: EDK II $r is not a supported release (${ORLIX_RELEASES[*]})" >&2; exit 2; }
  done
  CELL=${CELL:-DEBUG_$(release_gcc_tag "$RELEASE")}
  IMAGES="$root/build/$RELEASE/$CELL"
  WORKSPACE="$root/build/$RELEASE/workspace"
  if [ -n "${OVMF_DIR:-}" ]; then
    [ -z "${FIRMWARE:-}" ] || { echo "$name: give --ovmf DIR or --firmware RELEASE, not both" >&2; exit 2; }
    r=$(cd "$OVMF_DIR" 2>/dev/null && pwd) || { echo "$name: no directory $OVMF_DIR (--ovmf)" >&2; exit 2; }
    OVMF_DIR=$r
    OVMF_NAME="the OVMF of $OVMF_DIR"
  else
    FIRMWARE=${FIRMWARE:-$RELEASE}
    OVMF_DIR=$(release_ovmf_dir "$FIRMWARE" "$root")
    OVMF_NAME="Debian $(release_codename "$FIRMWARE")'s OVMF"
  fi
}

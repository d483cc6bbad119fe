# The command line every OVMF session script takes, for the scripts that
# source this file:
#
#   session_options NAME "$@"
#
# reads --quiet, --check, --timeout SECONDS, --out DIR and --cell CELL into
# QUIET (1 or 0), CHECK, TIMEOUT, OUT and CELL over the defaults the caller
# set; --help prints the caller's leading comment block. NAME prefixes the
# message for an unknown option.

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
      -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
      *) echo "$name: unknown option '$1'" >&2; exit 2 ;;
    esac
    shift
  done
}

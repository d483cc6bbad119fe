#!/usr/bin/env bash
# Runs a command holding a lock file, so that two of the tree's commands at
# once (make run in one terminal while make test runs in another) do not
# build or test in one directory together: the second says what it waits
# for, waits, and then runs.
#
#   scripts/with-lock.sh [--log FILE] LOCKFILE WHAT COMMAND [ARG...]
#
# --log FILE: the command's output goes to FILE (the waiting line does not).
set -euo pipefail
log=
if [ "${1:-}" = --log ]; then log=$2; shift 2; fi
lock=$1 what=$2
shift 2
mkdir -p "$(dirname "$lock")"
exec 9>"$lock"
if ! flock -n 9; then
  echo "waiting for the other $what to end ($lock)" >&2
  flock 9
fi
[ -z "$log" ] || exec >"$log" 2>&1
exec "$@"

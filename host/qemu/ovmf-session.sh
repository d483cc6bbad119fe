# Plays a session file (see session-nsh.py) in the UEFI shell of an OVMF
# image on QEMU's q35 board (TCG, headless), for the scripts that source
# this file. A FAT disk holds the files given and the startup.nsh made from
# the session; the serial line is the console, logged to a file. The session
# ends by writing its result to QEMU's isa-debug-exit port, so QEMU's exit
# code is the session's.
#
#   play_session NAME CODE_FD SESSION DIR TIMEOUT QUIET [NAME=VALUE ...] -- FILE...
#
# NAME prefixes the messages; QUIET is 1 to keep the console off our
# output (the log, DIR/serial.log, is kept either way); NAME=VALUE pairs
# fill ${NAME} in the session's commands, and ${PROTOCOL_GUID} is always
# the protocol's GUID (session_log.py reads it from the .dec, as the
# checkers do). DIR is made if missing. Sets SESSION_SECONDS to the run's
# time; returns 0 when the session passed.
#
#   ovmf_pcie_base CODE_FD
#
# prints the base of the PCI Express window CODE_FD puts q35's at
# (pcie-base.py: a short probe boot, its answer kept by the image's SHA-256).
#
# The caller sets OVMF_DIR, the firmware's directory (session_release).
: "${OVMF_DIR:?the caller sets OVMF_DIR (session_release)}"
# The stock image: run-qemu.sh boots it as it stands, run-qemu-flash.sh
# adds the driver's file to it, so that the one is the other's control.
OVMF_CODE="$OVMF_DIR/OVMF_CODE_4M.fd"
OVMF_SESSION_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# What the session writes to the isa-debug-exit port; QEMU exits (N << 1) | 1.
SESSION_PASS_CODE=0x2A
SESSION_FAIL_CODE=0x01

ovmf_session_tools() {
  local f t
  for f in "$OVMF_CODE" "$OVMF_DIR/OVMF_VARS_4M.fd"; do
    [ -f "$f" ] || { echo "$f is missing: EDK2_VERSION=RELEASE scripts/setup.sh qemu installs or unpacks it" >&2
                     return 1; }
  done
  for t in qemu-system-x86_64 mkfs.fat mcopy python3; do
    command -v "$t" >/dev/null || { echo "$t is missing: scripts/setup.sh qemu installs it" >&2; return 1; }
  done
}

ovmf_pcie_base() {
  python3 "$OVMF_SESSION_HERE/pcie-base.py" "$1" "$OVMF_DIR/OVMF_VARS_4M.fd"
}

play_session() {
  local name=$1 code=$2 session=$3 dir=$4 timeout=$5 quiet=$6
  shift 6
  local guid fills=()
  guid=$(python3 "$OVMF_SESSION_HERE/session_log.py" --protocol-guid) \
    || { echo "$name: no protocol GUID in the package's .dec" >&2; return 1; }
  fills=("PROTOCOL_GUID=$guid")
  while [ $# -gt 0 ] && [ "$1" != -- ]; do fills+=("$1"); shift; done
  [ "${1:-}" = -- ] && shift
  local pass=$(( (SESSION_PASS_CODE << 1) | 1 )) fail=$(( (SESSION_FAIL_CODE << 1) | 1 ))

  mkdir -p "$dir"
  python3 "$OVMF_SESSION_HERE/session-nsh.py" "$session" "$SESSION_PASS_CODE" "$SESSION_FAIL_CODE" \
    "$dir/startup.nsh" "${fills[@]}" \
    || { echo "$name: $session could not be turned into a shell script" >&2; return 1; }
  # The FAT disk; a fresh copy of the variable store for every run.
  mkfs.fat -C -n ORLIXCMOS "$dir/disk.img" 4096 >/dev/null
  mcopy -i "$dir/disk.img" "$@" "$dir/startup.nsh" ::/
  cp "$OVMF_DIR/OVMF_VARS_4M.fd" "$dir/vars.fd"

  local log="$dir/serial.log" start rc
  local console=()
  [ "$quiet" -eq 1 ] && console=(--quiet)
  start=$(date +%s%N)
  # console.py bounds the run and kills QEMU when it ends; timeout(1) is the
  # backstop should console.py itself be killed.
  python3 "$OVMF_SESSION_HERE/console.py" --log "$log" --timeout "$timeout" "${console[@]+"${console[@]}"}" -- \
    timeout -k 5 $((timeout + 10)) qemu-system-x86_64 \
      -machine q35,accel=tcg -m 256 -smp 1 \
      -nodefaults -display none -no-reboot \
      -serial stdio \
      -drive if=pflash,format=raw,unit=0,readonly=on,file="$code" \
      -drive if=pflash,format=raw,unit=1,file="$dir/vars.fd" \
      -drive if=virtio,format=raw,file="$dir/disk.img" \
      -device isa-debug-exit,iobase=0xf4,iosize=0x04 \
      2>"$dir/qemu.err" && rc=0 || rc=$?
  SESSION_SECONDS=$(awk -v s="$start" -v e="$(date +%s%N)" 'BEGIN { printf "%.1f", (e - s) / 1e9 }')

  case $rc in
    "$pass") echo "$name: session passed (QEMU exit $rc, $SESSION_SECONDS s; log $log)" ;;
    "$fail") echo "$name: session failed (QEMU exit $rc; log $log)" >&2 ;;
    124) echo "$name: no result within $timeout s: QEMU killed (a firmware hang or an assertion; log $log)" >&2 ;;
    *) echo "$name: QEMU exited $rc without a session result (log $log)" >&2; cat "$dir/qemu.err" >&2 ;;
  esac
  [ "$rc" -eq "$pass" ]
}

#!/usr/bin/env bash
# Boots the signed driver and CmosTool under Secure Boot: Debian's OVMF
# Secure Boot build (SMM on, on QEMU's q35 board, TCG, headless) with keys of
# our own, made for the run, in a copy of its empty variable store.
#
# Two boots. The first, in setup mode, starts SecureBootEnroll from a FAT
# disk; it sets db, KEK and then PK from efitools' authenticated lists and
# powers off. The second boots with Secure Boot in force: the firmware
# starts ImageLauncher (signed) from a second disk, which loads and starts
# the images of host/qemu/secureboot.txt in order and powers off. The signed
# driver installs its protocol and CmosTool works over it; the unsigned
# driver, one signed by a key db does not hold and one patched after it was
# signed are refused. Every image is
# patched for the PCI Express window of the firmware's q35 (0xB0000000 on
# Debian 12's OVMF, 0xE0000000 on Debian 13's, read by a short probe boot of
# the Secure Boot build, pcie-base.py) before it is signed (scripts/sign.py).
# check-secureboot.py checks both serial logs.
#
# Usage: host/qemu/run-secureboot.sh [--quiet] [--check] [--timeout SECONDS] [--out DIR]
#                                    [--edk2 RELEASE] [--cell CELL] [--ovmf DIR | --firmware RELEASE]
#   --quiet      do not echo the serial console (the logs are kept)
#   --check      check the logs with check-secureboot.py afterwards
#   --timeout S  bound on each boot (default 180)
#   --out DIR    work directory, under build/ (default build/secureboot)
#   --edk2 REL   the EDK II release whose images to sign and boot (default
#                EDK2_VERSION, else scripts/release.sh --default)
#   --cell CELL  the images of a build matrix cell (build/REL/CELL/; default
#                the release's DEBUG cell of its GCC tag: DEBUG_GCC5 on
#                2022.11, DEBUG_GCC on 2025.02)
#   --ovmf DIR   the OVMF images (OVMF_CODE_4M.secboot.fd, OVMF_VARS_4M.fd)
#   --firmware REL  the OVMF of the Debian release that ships EDK II REL;
#                default the release's own
# Exit status: 0 when both boots ended by powering off (and, with --check,
# their logs hold what they must), non-zero otherwise.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
HERE="$ROOT/host/qemu"
OUT="$ROOT/build/secureboot"
QUIET=0
CHECK=0
TIMEOUT=180
CELL=
RELEASE=
OVMF_DIR=
FIRMWARE=

# shellcheck source=session-options.sh
. "$HERE/session-options.sh"
session_options run-secureboot "$@"
session_release run-secureboot "$ROOT"
QUIET_ARGS=()
[ "$QUIET" -eq 0 ] || QUIET_ARGS=(--quiet)

die() { echo "run-secureboot: $*" >&2; exit 1; }

CODE="$OVMF_DIR/OVMF_CODE_4M.secboot.fd"
for f in OrlixCmosAccessDxe CmosTool SecureBootEnroll ImageLauncher; do
  [ -f "$IMAGES/$f.efi" ] || die "$IMAGES/$f.efi is missing: build first (scripts/matrix.sh --edk2 $RELEASE, make matrix)"
done
for f in "$CODE" "$OVMF_DIR/OVMF_VARS_4M.fd"; do
  [ -f "$f" ] || die "$f is missing: EDK2_VERSION=RELEASE scripts/setup.sh qemu installs or unpacks it"
done
for t in qemu-system-x86_64 mkfs.fat mcopy mmd python3 openssl sbsign cert-to-efi-sig-list sign-efi-sig-list; do
  command -v "$t" >/dev/null || die "$t is missing: scripts/setup.sh qemu sign installs it"
done

case "$OUT" in /*) ;; *) OUT="$PWD/$OUT" ;; esac
rm -rf "$OUT"
mkdir -p "$OUT/keys" "$OUT/disk"
start=$(date +%s%N)
# The PCI Express window the Secure Boot build puts q35's at.
BASE=$(python3 "$HERE/pcie-base.py" --secure "$CODE" "$OVMF_DIR/OVMF_VARS_4M.fd") \
  || die "could not read the PCI Express base of $CODE"
echo "run-secureboot: EDK II $RELEASE $CELL on $OVMF_NAME (Secure Boot build), PCI Express window at $BASE"

# --- Keys, made for this run ---------------------------------------------
# PK signs KEK's list, KEK signs db's; "other" is a key db never holds.
KEYS="$OUT/keys"
OWNER=$(python3 -c 'import uuid; print(uuid.uuid4())')
# The four at once: each is mostly a prime search.
pids=()
for k in PK KEK db other; do
  openssl req -new -x509 -newkey rsa:2048 -nodes -sha256 -days 30 -subj "/CN=Orlix Secure Boot test $k/" \
    -keyout "$KEYS/$k.key" -out "$KEYS/$k.crt" >"$KEYS/$k.log" 2>&1 & pids+=($!)
done
for k in PK KEK db other; do
  wait "${pids[0]}" || { cat "$KEYS/$k.log"; die "openssl could not make the $k key"; }
  pids=("${pids[@]:1}")
done
for k in PK KEK db; do
  cert-to-efi-sig-list -g "$OWNER" "$KEYS/$k.crt" "$KEYS/$k.esl" >/dev/null
done
sign-efi-sig-list -k "$KEYS/PK.key" -c "$KEYS/PK.crt" PK "$KEYS/PK.esl" "$KEYS/PK.auth" >/dev/null
sign-efi-sig-list -k "$KEYS/PK.key" -c "$KEYS/PK.crt" KEK "$KEYS/KEK.esl" "$KEYS/KEK.auth" >/dev/null
sign-efi-sig-list -k "$KEYS/KEK.key" -c "$KEYS/KEK.crt" db "$KEYS/db.esl" "$KEYS/db.auth" >/dev/null

# FAT disks: each boot application as the removable-media boot path.
make_disk() {  # DISK BOOT_APP FILE...
  local disk=$1 app=$2
  shift 2
  mkfs.fat -C -n ORLIXSB "$disk" 4096 >/dev/null
  mmd -i "$disk" ::/EFI ::/EFI/BOOT
  mcopy -i "$disk" "$app" ::/EFI/BOOT/BOOTX64.EFI
  mcopy -i "$disk" "$@" ::/
}
make_disk "$OUT/enroll.img" "$IMAGES/SecureBootEnroll.efi" "$KEYS/db.auth" "$KEYS/KEK.auth" "$KEYS/PK.auth"
cp "$OVMF_DIR/OVMF_VARS_4M.fd" "$OUT/vars.fd"

# The launch boot's disk: its images are signed while the enrolment boot
# runs, which needs only the keys.
prepare_launch() {
  # --- Images: patched for the firmware's q35 PCI Express window, then signed
  PCD=(--pcd "PcdPciExpressBaseAddress=$BASE")
  SIGN=(/usr/bin/python3 "$ROOT/scripts/sign.py" --edk2 "$RELEASE" --cell "$CELL")
  "${SIGN[@]}" --key "$KEYS/db.key" --cert "$KEYS/db.crt" --out "$OUT/signed" \
    "${PCD[@]}" OrlixCmosAccessDxe CmosTool ImageLauncher >"$OUT/sign.log" \
    || die "signing with the db key failed"
  "${SIGN[@]}" --key "$KEYS/other.key" --cert "$KEYS/other.crt" --out "$OUT/other" \
    "${PCD[@]}" OrlixCmosAccessDxe >>"$OUT/sign.log" || die "signing with the other key failed"
  MAP=$(find "$WORKSPACE/Build/OrlixCmosAccessPkg/$CELL/X64" -path '*/DEBUG/OrlixCmosAccessDxe.map' | head -n1)
  /usr/bin/python3 "$ROOT/scripts/patch-pcd.py" --edk2 "$RELEASE" "$IMAGES/OrlixCmosAccessDxe.efi" "$OUT/disk/Unsigned.efi" \
    --map "$MAP" PcdPciExpressBaseAddress="$BASE" >>"$OUT/sign.log" || die "patching the unsigned driver failed"
  cp "$OUT/signed/OrlixCmosAccessDxe.efi" "$OUT/signed/CmosTool.efi" "$OUT/disk/"
  cp "$OUT/other/OrlixCmosAccessDxe.efi" "$OUT/disk/OtherKey.efi"
  # A patch after signing, made past the patcher's refusal: the signed
  # driver's PCI Express base moved once more, in place (one bit of it
  # flipped, so that the bytes differ whatever the base).
  offset=$(sed -n 's/^sign: OrlixCmosAccessDxe: PcdPciExpressBaseAddress: .* at offset \(0x[0-9a-f]*\)$/\1/p' "$OUT/sign.log" | head -n1)
  [ -n "$offset" ] || die "sign.log names no offset of PcdPciExpressBaseAddress"
  python3 - "$OUT/signed/OrlixCmosAccessDxe.efi" "$OUT/disk/Patched.efi" "$offset" "$BASE" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
at = int(sys.argv[3], 16)
assert data[at:at + 4] == int(sys.argv[4], 16).to_bytes(4, "little"), "the signed driver holds no base at the offset"
data[at:at + 4] = (int(sys.argv[4], 16) ^ 0x10000000).to_bytes(4, "little")
open(sys.argv[2], "wb").write(data)
PY

  # The launch list: the images and arguments of secureboot.txt.
  awk '!/^[[:space:]]*(#|>|$)/ { $1 = ""; $2 = ""; sub(/^[[:space:]]+/, ""); print }' "$HERE/secureboot.txt" >"$OUT/disk/launch.txt"
  make_disk "$OUT/launch.img" "$OUT/signed/ImageLauncher.efi" "$OUT/disk/"*
}
prepare_launch >"$OUT/prepare.log" 2>&1 & prepare_pid=$!

times=()
boot() {  # NAME DISK: one boot, ended by the firmware powering off
  local name=$1 disk=$2 rc began
  began=$(date +%s%N)
  set +e
  python3 "$HERE/console.py" --log "$OUT/$name.log" --timeout "$TIMEOUT" "${QUIET_ARGS[@]}" -- \
    timeout -k 5 $((TIMEOUT + 10)) qemu-system-x86_64 \
      -machine q35,smm=on,accel=tcg -m 256 -smp 1 \
      -global driver=cfi.pflash01,property=secure,value=on \
      -nodefaults -display none -no-reboot \
      -serial stdio \
      -drive if=pflash,format=raw,unit=0,readonly=on,file="$CODE" \
      -drive if=pflash,format=raw,unit=1,file="$OUT/vars.fd" \
      -drive if=virtio,format=raw,file="$disk" \
      2>"$OUT/$name.err"
  rc=$?
  set -e
  times+=("$name $(awk -v s="$began" -v e="$(date +%s%N)" 'BEGIN { printf "%.1f", (e - s) / 1e9 }') s")
  case $rc in
    0) ;;
    124) echo "run-secureboot: $name: no power-off within $TIMEOUT s: QEMU killed (log $OUT/$name.log)" >&2 ;;
    *) echo "run-secureboot: $name: QEMU exited $rc (log $OUT/$name.log)" >&2; cat "$OUT/$name.err" >&2 ;;
  esac
  return $rc
}

result=0
boot enroll "$OUT/enroll.img" || result=1
wait $prepare_pid || { cat "$OUT/prepare.log" >&2; die "the launch disk could not be made"; }
[ $result -eq 0 ] && { boot launch "$OUT/launch.img" || result=1; }
elapsed=$(awk -v s="$start" -v e="$(date +%s%N)" 'BEGIN { printf "%.1f", (e - s) / 1e9 }')

checked=0
if [ $CHECK -eq 1 ]; then
  python3 "$HERE/check-secureboot.py" "$OUT/enroll.log" "$OUT/launch.log" || checked=1
fi
if [ $result -eq 0 ] && [ $checked -eq 0 ]; then
  echo "run-secureboot: both boots ended (${times[0]}, ${times[1]}; ${elapsed} s in all, keys and signing included; logs $OUT/enroll.log, $OUT/launch.log)"
fi
[ $result -eq 0 ] && [ $checked -eq 0 ]

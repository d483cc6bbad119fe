#!/usr/bin/env bash
# make test-debian13: the README's `make test` on a fresh Debian 13 (trixie)
# machine, as root, in a root made by debootstrap from the Debian mirror this
# machine's own apt sources name.
#
#   scripts/test-debian13.sh [--jobs N] [--command CMD]
#
# --command CMD runs CMD (a shell command line) in the root's copy instead of
# make test, with the copy's build/ and .edk2/ kept from the last run and its
# other files taken anew from the checkout: for looking into a failure.
#
# The root is kept in .edk2/debian13/root between runs, keyed by what it was
# made with (the packages the set-up installs for `test`, and git, which a
# checkout's machine has); it is made again when that list changes. It holds
# those packages, so a later run installs nothing, but each run starts from a
# fresh copy of the checkout (its tracked and untracked files, without build/
# and .edk2/), which goes through the set-up as on a new machine: EDK II
# fetched and BaseTools built for every release. After a run the copy stays
# in the root (.edk2/debian13/root/orlix) to be looked at.
#
# Everything is mounted in a mount namespace of the run's own (proc, sysfs,
# a small /dev with devpts and /dev/shm), so no mount is ever seen by, or
# left behind on, the machine; the mounts are also taken down on exit.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SUITE=trixie
CACHE=$ROOT/.edk2/debian13
NEWROOT=$CACHE/root
CHECKOUT=/orlix
JOBS=$(nproc)
# What the root holds beside the set-up's packages, and a mark for the way it
# is made: either changing makes the root again.
ROOT_EXTRA=(git)
ROOT_FORMAT=1

say() { printf 'test-debian13: %s\n' "$*"; }
die() { printf 'test-debian13: error: %s\n' "$*" >&2; exit 1; }

INSIDE=0
COMMAND=
while [ $# -gt 0 ]; do
  case "$1" in
    --jobs) JOBS=${2:?--jobs needs a number}; shift 2 ;;
    --command) COMMAND=${2:?--command needs a command line}; shift 2 ;;
    --in-namespace) INSIDE=1; shift ;;
    *) die "unknown option '$1' (usage: scripts/test-debian13.sh [--jobs N] [--command CMD])" ;;
  esac
done

# --- in the run's own mount namespace --------------------------------------
MOUNTS=()
mount_at() {
  local target=$1
  shift
  mount "$@" "$target" || die "could not mount $target (mount $* $target): the run needs root with mount rights"
  MOUNTS+=("$target")
}
umount_all() {
  local k
  for ((k = ${#MOUNTS[@]} - 1; k >= 0; k--)); do
    umount "${MOUNTS[$k]}" 2>/dev/null || umount -l "${MOUNTS[$k]}" 2>/dev/null || true
  done
  MOUNTS=()
}

# Refuses to go on while anything is mounted under DIR: removing or moving a
# root must never reach into a mounted file system.
no_mounts_under() {
  local dir
  dir=$(readlink -f "$1")
  if awk -v d="$dir/" '{ if (index($2 "/", d) == 1) { found = 1 } } END { exit !found }' /proc/self/mounts; then
    die "something is still mounted under $dir: unmount it (grep $dir /proc/self/mounts) and run again"
  fi
}

# A machine's view of the root: proc, sysfs, a /dev of the few device nodes a
# build and QEMU under TCG use, pseudo-terminals and POSIX shared memory
# (BaseTools' build takes its locks there). The machine's name service files,
# so that the mirror resolves as it does here.
mount_root() {
  local r=$1 node
  mount_at "$r/proc" -t proc proc
  mount_at "$r/sys" -t sysfs sysfs
  mount_at "$r/dev" -t tmpfs -o mode=0755,size=16m devtmp
  for node in null zero full random urandom tty; do
    : >"$r/dev/$node"
    mount_at "$r/dev/$node" --bind "/dev/$node"
  done
  mkdir -p "$r/dev/pts" "$r/dev/shm"
  mount_at "$r/dev/pts" -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts
  ln -sf pts/ptmx "$r/dev/ptmx"
  ln -sf /proc/self/fd "$r/dev/fd"
  ln -sf /proc/self/fd/0 "$r/dev/stdin"
  ln -sf /proc/self/fd/1 "$r/dev/stdout"
  ln -sf /proc/self/fd/2 "$r/dev/stderr"
  mount_at "$r/dev/shm" -t tmpfs -o mode=1777 shm
  cp -L /etc/hosts "$r/etc/hosts"
  cp -L /etc/resolv.conf "$r/etc/resolv.conf" 2>/dev/null || true
}

in_root() {
  chroot "$1" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" ${CI:+CI=$CI} \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "${@:2}"
}

# The root's apt sources: the machine's own, for trixie; and the machine's
# apt proxies, where it has any.
write_sources() {
  rm -f "$1/etc/apt/sources.list"
  mkdir -p "$1/etc/apt/sources.list.d" "$1/etc/apt/apt.conf.d"
  cp "$CACHE/debian.sources" "$1/etc/apt/sources.list.d/debian.sources"
  rm -f "$1/etc/apt/apt.conf.d/80machine-proxy"
  [ -z "$HTTP_PROXY_APT$HTTPS_PROXY_APT" ] || {
    [ -z "$HTTP_PROXY_APT" ] || echo "Acquire::http::Proxy \"$HTTP_PROXY_APT\";"
    [ -z "$HTTPS_PROXY_APT" ] || echo "Acquire::https::Proxy \"$HTTPS_PROXY_APT\";"
  } >"$1/etc/apt/apt.conf.d/80machine-proxy"
}

make_root() {
  local tmp=$NEWROOT.tmp log=$CACHE/debootstrap.log
  no_mounts_under "$CACHE"
  rm -rf --one-file-system "$tmp" "$NEWROOT"
  say "making a Debian $SUITE root from $MIRROR (log: $log)"
  ${HTTP_PROXY_APT:+env http_proxy="$HTTP_PROXY_APT"} ${HTTPS_PROXY_APT:+env https_proxy="$HTTPS_PROXY_APT"} debootstrap --variant=minbase ${KEYRING:+--keyring="$KEYRING"} "$SUITE" "$tmp" "$MIRROR" >"$log" 2>&1 \
    || die "debootstrap of Debian $SUITE from $MIRROR failed (see $log; the mirror must serve $SUITE)"
  write_sources "$tmp"
  mount_root "$tmp"
  # The set-up's own package step, from a copy of the scripts it needs.
  mkdir -p "$tmp/var/tmp/orlix-setup/scripts"
  cp "$ROOT/scripts/setup.sh" "$ROOT/scripts/release.sh" "$tmp/var/tmp/orlix-setup/scripts/"
  log=$CACHE/packages.log
  say "installing the set-up's packages in the root (log: $log)"
  {
    in_root "$tmp" apt-get update &&
      in_root "$tmp" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${ROOT_EXTRA[@]}" &&
      in_root "$tmp" /var/tmp/orlix-setup/scripts/setup.sh --packages-only test &&
      in_root "$tmp" apt-get clean
  } >"$log" 2>&1 || die "installing the set-up's packages in the Debian $SUITE root failed (see $log)"
  rm -rf "$tmp/var/tmp/orlix-setup"
  umount_all
  no_mounts_under "$tmp"
  mv "$tmp" "$NEWROOT"
  echo "$KEY" >"$CACHE/root.key"
}

# A fresh copy of the checkout: its working tree's files (tree_files). It is
# a repository of its own (no commit), so that git lists its files as in
# the checkout.
# shellcheck source=tree-files.sh
. "$ROOT/scripts/tree-files.sh"
copy_checkout() {
  local dest=$NEWROOT$CHECKOUT keep=$1
  if [ "$keep" = keep ] && [ -d "$dest" ]; then
    find "$dest" -mindepth 1 -maxdepth 1 ! -name build ! -name .edk2 -exec rm -rf --one-file-system {} +
  else
    rm -rf --one-file-system "$dest"
  fi
  mkdir -p "$dest"
  tree_files "$ROOT" | tar -C "$ROOT" --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -C "$dest" --no-same-owner -xf -
  in_root "$NEWROOT" git init -q "$CHECKOUT"
}

inside() {
  trap umount_all EXIT
  trap 'exit 130' INT TERM
  KEY=$(cat "$CACHE/want.key")
  read -r MIRROR KEYRING <"$CACHE/mirror"
  local start=$SECONDS
  if [ ! -x "$NEWROOT/usr/bin/make" ] || [ "$(cat "$CACHE/root.key" 2>/dev/null)" != "$KEY" ]; then
    make_root
    say "root ready in $((SECONDS - start)) s"
  else
    say "using the cached Debian $SUITE root (.edk2/debian13/root)"
  fi
  write_sources "$NEWROOT"
  no_mounts_under "$NEWROOT"
  rm -rf --one-file-system "$NEWROOT/tmp" "$NEWROOT/var/tmp" "$NEWROOT/root"
  mkdir -p -m 1777 "$NEWROOT/tmp" "$NEWROOT/var/tmp"
  mkdir -p -m 0700 "$NEWROOT/root"
  mount_root "$NEWROOT"
  if [ -n "$COMMAND" ]; then
    copy_checkout keep
    local status=0
    in_root "$NEWROOT" bash -c "cd $CHECKOUT && $COMMAND" || status=$?
    umount_all
    exit $status
  fi
  copy_checkout fresh
  say "make test in the Debian $SUITE root (checkout: .edk2/debian13/root$CHECKOUT)"
  local t0=$SECONDS status=0
  in_root "$NEWROOT" bash -c "cd $CHECKOUT && make test JOBS=$JOBS" || status=$?
  umount_all
  if [ $status -ne 0 ]; then
    die "make test failed in the Debian $SUITE root after $((SECONDS - t0)) s (status $status; its tree: .edk2/debian13/root$CHECKOUT)"
  fi
  say "make test passed in the Debian $SUITE root in $((SECONDS - t0)) s ($((SECONDS - start)) s in all)"
}

if [ $INSIDE -eq 1 ]; then
  inside
  exit 0
fi

# --- on the machine --------------------------------------------------------
[ "$(id -u)" -eq 0 ] || die "make test-debian13 makes and enters a Debian root (debootstrap, mount, chroot): run it as root"
command -v unshare >/dev/null || die "unshare (util-linux) is missing: apt-get install util-linux"
if ! command -v debootstrap >/dev/null; then
  say "installing debootstrap"
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends debootstrap >/dev/null 2>&1 \
    || die "debootstrap is missing and could not be installed: apt-get install debootstrap"
fi
mkdir -p "$CACHE"

# The mirror and keyring of the machine's Debian entries, for trixie.
python3 "$ROOT/scripts/derive-apt-sources.py" "$CACHE/debian.sources" --suite "$SUITE" --types deb \
  || die "found no Debian apt sources in /etc/apt to derive $SUITE entries from: add the machine's Debian mirror to /etc/apt/sources.list.d"
read -r MIRROR KEYRING < <(awk -v s="$SUITE" '
  /^URIs:/ { uri = $2 }
  /^Suites:/ { hit = 0; for (i = 2; i <= NF; i++) if ($i == s) hit = 1 }
  /^Signed-By:/ { key = $2 }
  /^$/ { if (hit && !done) { print uri, key; done = 1 } hit = 0; key = "" }
  END { if (hit && !done) print uri, key }' "$CACHE/debian.sources")
[ -n "${MIRROR:-}" ] || die "the machine's apt sources name no mirror for $SUITE's main suite: add a Debian mirror to /etc/apt/sources.list.d"
[ -z "${KEYRING:-}" ] || [ -f "$KEYRING" ] || KEYRING=
echo "$MIRROR $KEYRING" >"$CACHE/mirror"
# The machine's apt proxies (none is the common case).
eval "$(apt-config shell HTTP_PROXY_APT Acquire::http::Proxy HTTPS_PROXY_APT Acquire::https::Proxy)"
case "${HTTP_PROXY_APT:-}" in DIRECT | false) HTTP_PROXY_APT= ;; esac
case "${HTTPS_PROXY_APT:-}" in DIRECT | false) HTTPS_PROXY_APT= ;; esac
export HTTP_PROXY_APT=${HTTP_PROXY_APT:-} HTTPS_PROXY_APT=${HTTPS_PROXY_APT:-}

packages=$("$ROOT/scripts/setup.sh" --list-packages test) \
  || die "scripts/setup.sh --list-packages test failed: the set-up's package list is needed for the root"
printf '%s\n' "format $ROOT_FORMAT" "suite $SUITE" "${ROOT_EXTRA[@]}" "$packages" | sha256sum | cut -d' ' -f1 >"$CACHE/want.key"

exec unshare --mount --propagation private -- "$0" --in-namespace --jobs "$JOBS" ${COMMAND:+--command "$COMMAND"}

# shellcheck shell=bash
# Sourced by the commands that copy or key the working tree (the Debian 13
# run's fresh checkout, the reproducibility tests' copies):
#
# tree_files REPO: the working tree's files, NUL-separated, relative to
# REPO: in a git checkout every file git tracks or would track (with its
# uncommitted changes); in a tree without git (a release archive, git
# archive's output) every file but what the tree's own commands made:
# build/, .edk2/ and Python's caches.
tree_files() {
  # Only a tree that is a checkout's top: a copy under build/ lies inside
  # this checkout without being one.
  if [ "$(git -C "$1" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$1" && pwd -P)" ]; then
    git -C "$1" ls-files -z --cached --others --exclude-standard
  else
    (cd "$1" && find . \( -path ./build -o -path ./.edk2 -o -name __pycache__ \) -prune -o \( -type f -o -type l \) -printf '%P\0')
  fi
}

#!/usr/bin/env bash
# The copies the reproducibility tests build take the same files from a
# checkout without git (a release archive) as from a git checkout: a copy of
# the tree (which holds no .git) lists, by the same function, what the tree
# lists, and leaves out what the tree's own commands make (build/, .edk2/,
# Python's caches) though the copy holds them.
#
#   tree-files-test.sh REPO WORK
set -euo pipefail
# shellcheck source=host/tests/reproducible/checkouts.sh
. "$(dirname "${BASH_SOURCE[0]}")/checkouts.sh" "$@"

copy="$work/tree-without-git"
copy_tree "$repo" "$copy"
[ ! -e "$copy/.git" ] || fail "the copy holds .git"
mkdir -p "$copy/build/DEBUG_GCC5" "$copy/.edk2/2022.11" "$copy/scripts/__pycache__"
touch "$copy/build/DEBUG_GCC5/OrlixCmosAccessDxe.efi" "$copy/.edk2/2022.11/edk2.tar" "$copy/scripts/__pycache__/x.pyc"
diff <(tree_files "$repo" | tr '\0' '\n' | sort) <(tree_files "$copy" | tr '\0' '\n' | sort) >"$work/tree-files.diff" \
  || { head -n 20 "$work/tree-files.diff"; fail "a tree without git lists other files than the checkout"; }
n=$(tree_files "$copy" | tr -cd '\0' | wc -c)
[ "$n" -gt 100 ] || fail "the tree lists only $n files"
rm -rf "$copy"
echo "tree files: the same $n files with and without git, and none of build/, .edk2/ or __pycache__"

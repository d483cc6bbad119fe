#!/usr/bin/env bash
# One cell of the copy copy-checkout.sh made, built from clean the way
# README.md's "Building in your own EDK II workspace" tells a new user to:
# its sh block, word for word but for the user's paths and the cell's tool
# chain, target and jobs, in a stock workspace of the cell's own (made from
# the set-up's EDK II tree), with the copy as repository path, a clean
# environment and a clock a year and a day ahead. The two-checkouts, stock
# workspace and incremental tests read what it leaves.
#
#   readme-build.sh REPO WORK EDK2_DIR CELL     (CELL: <RELEASE>/<TARGET>_<TOOLCHAIN>,
#                                                EDK2_DIR the set-up's tree of that release)
set -euo pipefail
edk2=$3
# shellcheck source=host/tests/reproducible/checkouts.sh
. "$(dirname "${BASH_SOURCE[0]}")/checkouts.sh" "$1" "$2" "$4"

[ -f "$(later_copy "$work")/README.md" ] || fail "$(later_copy "$work") holds no copy (copy-checkout.sh)"
cell=${cells[0]}
ws=$(cell_workspace "$work" "$cell")
proved="$(cell_dir "$work" "$cell")/clean.key"
if proved_for_copy "$work" "$proved" && [ -s "$(cell_images "$work" "$cell")/OrlixCmosAccessDxe.efi" ]; then
  echo "$cell: built from clean as README.md says from these same inputs before ($(copy_key "$work")); kept"
  exit 0
fi
stock_workspace "$edk2" "$work" "$cell"
readme_build "$work" "$cell"
copy_key "$work" >"$proved"
echo "built from clean as README.md says: $cell in a workspace of ${#ws} characters, a year and a day ahead"

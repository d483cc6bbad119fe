#!/usr/bin/env bash
# The copy both reproducibility tests use, its cells built from clean and
# all at once: the checkout at a longer root, under a clock a year and a day
# ahead. The two-checkouts test compares it as it stands; the incremental
# test then changes it.
#
#   build-copies.sh REPO WORK CELL...
set -euo pipefail
# shellcheck source=host/tests/reproducible/checkouts.sh
. "$(dirname "${BASH_SOURCE[0]}")/checkouts.sh" "$@"

later=$(later_copy "$work")
copy_checkout "$repo" "$later"
build_cells "$later $LATER_CLOCK" -- "${cells[@]}"
echo "built from clean: ${cells[*]} at a root of ${#later} characters, a year and a day ahead"

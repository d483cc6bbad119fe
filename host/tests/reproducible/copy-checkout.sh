#!/usr/bin/env bash
# The copy the reproducibility and stock-workspace tests build: the
# checkout's working tree at a longer root. Everything an earlier run left
# under WORK goes first, so that every build of the copy is from clean.
#
#   copy-checkout.sh REPO WORK
set -euo pipefail
# shellcheck source=host/tests/reproducible/checkouts.sh
. "$(dirname "${BASH_SOURCE[0]}")/checkouts.sh" "$@"

rm -rf "$work"
later=$(later_copy "$work")
copy_tree "$repo" "$later"
echo "the checkout copied to a root of ${#later} characters"

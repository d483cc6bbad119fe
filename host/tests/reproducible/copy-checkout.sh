#!/usr/bin/env bash
# The copy the reproducibility and stock-workspace tests build: the
# checkout's working tree at a longer root, in place of an earlier run's.
# Each cell's build removes its own workspace (readme-build.sh), at once
# with the others, so that every build is from clean.
#
#   copy-checkout.sh REPO WORK
set -euo pipefail
# shellcheck source=host/tests/reproducible/checkouts.sh
. "$(dirname "${BASH_SOURCE[0]}")/checkouts.sh" "$@"

later=$(later_copy "$work")
copy_tree "$repo" "$later"
echo "the checkout copied to a root of ${#later} characters"

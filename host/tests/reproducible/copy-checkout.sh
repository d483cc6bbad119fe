#!/usr/bin/env bash
# The copy the reproducibility and stock-workspace tests build: the
# checkout's working tree at a longer root, in place of an earlier run's.
# Each cell's build removes its own workspace (readme-build.sh), at once
# with the others, so that every build is from clean. An earlier run's copy
# is kept while nothing it is made of has changed (inputs_key), and with it
# the clean builds made of it.
#
#   copy-checkout.sh REPO WORK
set -euo pipefail
# shellcheck source=host/tests/reproducible/checkouts.sh
. "$(dirname "${BASH_SOURCE[0]}")/checkouts.sh" "$@"

later=$(later_copy "$work")
key=$(inputs_key "$repo")
if [ "$(copy_key "$work")" = "$key" ] && [ -f "$later/README.md" ]; then
  echo "the copy at a root of ${#later} characters holds these inputs already ($key)"
  exit 0
fi
rm -f "$work/copy.key"
copy_tree "$repo" "$later"
echo "$key" >"$work/copy.key"
echo "the checkout copied to a root of ${#later} characters ($key)"

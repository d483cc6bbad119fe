#!/usr/bin/env bash
# The deb-src entries the set-up derives from a machine's apt sources, for
# both formats a Debian 12 machine may carry, including an inline key and
# entries that must be left out.
set -euo pipefail
derive=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; echo "--- output:"; cat "$work/out" 2>/dev/null; exit 1; }

# deb822, with an inline key, a disabled stanza, a foreign suite and a deb-src stanza.
mkdir -p "$work/a/sources.list.d"
cat >"$work/a/sources.list.d/debian.sources" <<'S'
Types: deb
URIs: http://mirror.example/debian
Suites: bookworm bookworm-updates
Components: main contrib
Trusted: no
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBF
 -----END PGP PUBLIC KEY BLOCK-----

# a comment between stanzas
Types: deb
URIs: http://mirror.example/debian-security
Suites: bookworm-security
Components: main
Enabled: no

Types: deb-src
URIs: http://mirror.example/debian
Suites: bookworm
Components: main
S
cat >"$work/a/sources.list.d/other.sources" <<'S'
Types: deb
URIs: http://thirdparty.example/apt
Suites: nodistro
Components: main
S
touch "$work/a/sources.list.d/disabled.sources.off"
"$derive" "$work/out" --etc "$work/a" --codename bookworm
grep -qx 'URIs: http://mirror.example/debian' "$work/out" || fail "deb822 URI missing"
grep -qx 'Suites: bookworm bookworm-updates' "$work/out" || fail "suites not kept"
grep -qx 'Components: main contrib' "$work/out" || fail "components not kept"
grep -qx ' mQINBF' "$work/out" || fail "inline key not kept"
grep -qx 'Trusted: no' "$work/out" || fail "deb822 Trusted not kept"
grep -q 'debian-security' "$work/out" && fail "disabled stanza taken"
grep -q 'thirdparty' "$work/out" && fail "foreign suite taken"
[ "$(grep -c '^Types: deb-src$' "$work/out")" = 1 ] || fail "expected exactly one stanza"

# one-line sources.list with options, comments and a foreign entry.
mkdir -p "$work/b/sources.list.d"
cat >"$work/b/sources.list" <<'S'
# deb http://commented.example/debian bookworm main
deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://mirror.example/debian bookworm main
deb http://mirror.example/debian-security bookworm-security main contrib
deb-src http://mirror.example/debian bookworm main
deb http://thirdparty.example/apt cloud-sdk-bookworm main
deb [trusted=yes] http://local.example/debian bookworm-updates main
S
"$derive" "$work/out" --etc "$work/b" --codename bookworm
grep -q 'commented' "$work/out" && fail "commented entry taken"
grep -qx 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' "$work/out" || fail "signed-by option lost"
grep -qx 'Suites: bookworm-security' "$work/out" || fail "security suite missing"
grep -q 'thirdparty' "$work/out" && fail "foreign suite taken"
grep -qx 'Trusted: yes' "$work/out" || fail "trusted option lost"
[ "$(grep -c '^Types: deb-src$' "$work/out")" = 3 ] || fail "expected three stanzas"

# Nothing usable: a clear failure, no file.
mkdir -p "$work/c/sources.list.d"
if "$derive" "$work/none" --etc "$work/c" --codename bookworm 2>"$work/err"; then fail "empty sources accepted"; fi
grep -q 'no Debian bookworm sources' "$work/err" || fail "no message naming what is missing"
echo "derive-apt-sources: 3 passed, 0 failed"

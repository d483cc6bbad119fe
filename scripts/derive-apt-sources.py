#!/usr/bin/env python3
"""Write a deb-src sources file (deb822) derived from the machine's own
Debian sources: the same URIs, suites, components and keyring as its "deb"
entries for the machine's Debian release, read from deb822 *.sources files
and from one-line sources.list files alike (a "trusted" setting is kept too).
--suite NAME writes the same entries for another Debian release (bookworm,
bookworm-updates and bookworm-security become trixie, trixie-updates and
trixie-security); --types deb writes binary entries instead.

  derive-apt-sources.py OUT [--etc /etc/apt] [--codename NAME] [--suite NAME] [--types deb-src|deb]
"""
import argparse
import glob
import os
import re
import sys


def os_codename():
    try:
        for line in open("/etc/os-release", encoding="utf-8"):
            key, _, value = line.strip().partition("=")
            if key == "VERSION_CODENAME":
                return value.strip('"')
    except OSError:
        pass
    return ""


def deb822_stanzas(path):
    """Yield dicts of field -> value (continuation lines kept with their newlines)."""
    fields, key = {}, None
    for raw in open(path, encoding="utf-8", errors="replace").read().splitlines() + [""]:
        if raw.startswith("#"):
            continue
        if not raw.strip():
            if fields:
                yield fields
            fields, key = {}, None
            continue
        if raw[0] in " \t" and key:
            fields[key] += "\n" + raw
            continue
        key, _, value = raw.partition(":")
        key = key.strip()
        fields[key] = value.strip()
    return


def one_line_entries(path):
    for raw in open(path, encoding="utf-8", errors="replace"):
        line = raw.split("#", 1)[0].strip()
        m = re.match(r"^deb\s+(?:\[([^\]]*)\]\s+)?(\S+)\s+(\S+)\s*(.*)$", line)
        if not m:
            continue
        options = dict(o.split("=", 1) for o in (m.group(1) or "").split() if "=" in o)
        entry = {"Types": "deb", "URIs": m.group(2), "Suites": m.group(3), "Components": m.group(4)}
        if "signed-by" in options:
            entry["Signed-By"] = options["signed-by"]
        if "trusted" in options:
            entry["Trusted"] = options["trusted"]
        yield entry


def wanted(entry, codename):
    if entry.get("Enabled", "yes").lower() == "no":
        return False
    if "deb" not in entry.get("Types", "").split():
        return False
    if "main" not in entry.get("Components", "").split():
        return False
    suites = entry.get("Suites", "").split()
    if codename:
        suites = [s for s in suites if re.match(r"^%s(-[a-z]+)?$" % re.escape(codename), s)]
    entry["Suites"] = " ".join(suites)
    return bool(suites) and bool(entry.get("URIs"))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("out")
    ap.add_argument("--etc", default="/etc/apt")
    ap.add_argument("--codename", default=None)
    ap.add_argument("--suite", default=None)
    ap.add_argument("--types", default="deb-src", choices=("deb-src", "deb"))
    args = ap.parse_args()
    codename = os_codename() if args.codename is None else args.codename

    entries = []
    for path in sorted(glob.glob(os.path.join(args.etc, "sources.list.d", "*.sources"))):
        entries.extend(deb822_stanzas(path))
    for path in [os.path.join(args.etc, "sources.list")] + sorted(glob.glob(os.path.join(args.etc, "sources.list.d", "*.list"))):
        if os.path.isfile(path):
            entries.extend(one_line_entries(path))

    out = []
    seen = set()
    for entry in entries:
        if not wanted(entry, codename):
            continue
        suites = entry["Suites"]
        if args.suite:
            suites = " ".join(args.suite + s[len(codename):] for s in suites.split())
        key = (entry["URIs"], suites, entry["Components"])
        if key in seen:
            continue
        seen.add(key)
        text = "Types: %s\nURIs: %s\nSuites: %s\nComponents: %s\n" % ((args.types,) + key)
        if entry.get("Signed-By"):
            text += "Signed-By: %s\n" % entry["Signed-By"]
        # A local mirror may be trusted without a key; its source index is too.
        if entry.get("Trusted"):
            text += "Trusted: %s\n" % entry["Trusted"]
        out.append(text)
    if not out:
        sys.stderr.write("derive-apt-sources: no Debian %s sources with a main component under %s\n"
                         % (codename or "", args.etc))
        sys.exit(1)
    with open(args.out, "w", encoding="utf-8") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()

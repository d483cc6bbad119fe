#!/usr/bin/env python3
"""Hold README.md's settings tables to the package's .dec and .dsc.

Under "### Settings (PCDs)": the first table lists every PCD the .dec
declares, no other, each with the .dec's type and default, and every .dec
PCD carries an @Prompt; the second table gives MdePkg's settings with the
value the .dsc sets, marked "patchable" exactly when the .dsc sets it in
[PcdsPatchableInModule]. The .dec and the .dsc are read as BaseTools
reads them (edk2_metadata.py, from scripts/ on PYTHONPATH).

  readme_settings_test.py README EDK2_DIR
"""
import re
import sys

import edk2_metadata

# BaseTools gives a BOOLEAN as 0 or 1; the README, as the .dec, by name.
BOOLEAN_NAMES = {"0": "FALSE", "1": "TRUE"}


def dec_pcds(metadata, problems):
    pcds = {}
    for name, (kind, default, comments) in metadata.dec_pcds().items():
        if kind == "BOOLEAN":
            default = BOOLEAN_NAMES.get(default, default)
        pcds[name] = (kind, default)
        if not any("@Prompt" in c for c in comments):
            problems.append("the .dec's %s has no @Prompt" % name)
    return pcds


def readme_tables(path):
    """The rows of the tables under '### Settings (PCDs)', table by table."""
    tables, inside, current = [], False, None
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        if line.startswith("#"):
            inside = line == "### Settings (PCDs)"
            continue
        if not inside:
            continue
        if line.startswith("|"):
            cells = [c.strip() for c in line.strip("|").split("|")]
            if current is None:
                current = []
                tables.append(current)
            elif not set("".join(cells)) <= set("-: "):
                current.append(cells)
        else:
            current = None
    return tables


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    readme, edk2 = sys.argv[1:]
    metadata = edk2_metadata.Metadata(edk2)
    problems = []
    declared = dec_pcds(metadata, problems)
    tables = readme_tables(readme)
    if len(tables) != 2:
        print("FAIL: README.md has %d tables under '### Settings (PCDs)', not 2" % len(tables))
        return 1

    listed = {}
    for cells in tables[0]:
        name = cells[0].strip("`")
        listed[name] = (cells[1], cells[2].strip("`"))
    for name in sorted(set(declared) | set(listed)):
        if name not in listed:
            problems.append("the README does not list the .dec's %s" % name)
        elif name not in declared:
            problems.append("the README lists %s, which the .dec does not declare" % name)
        elif listed[name] != declared[name]:
            problems.append("the README gives %s as %s %s, the .dec as %s %s" % ((name,) + listed[name] + declared[name]))

    settings = metadata.dsc_pcds()
    for cells in tables[1]:
        value = re.match(r"^`([^`]*)`(, patchable)?$", cells[1])
        if not value:
            problems.append("the README's row %s gives no value as `VALUE`[, patchable]" % cells[0])
            continue
        for name in re.findall(r"`(Pcd\w+)`", cells[0]):
            want = (value.group(1), bool(value.group(2)))
            if settings.get(name) != want:
                problems.append("the README gives %s as %s, the .dsc sets %s" % (name, want, settings.get(name)))

    if problems:
        print("FAIL: %d problem(s):" % len(problems))
        for p in problems:
            print("- " + p)
        return 1
    print("README settings: %d package PCDs as the .dec declares them, %d MdePkg rows as the .dsc sets them"
          % (len(listed), len(tables[1])))
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Hold README.md's settings tables to the package's .dec and .dsc.

Under "### Settings (PCDs)": the first table lists every PCD the .dec
declares, no other, each with the .dec's type and default, and every .dec
PCD carries an @Prompt; the second table gives MdePkg's settings with the
value the .dsc sets, marked "patchable" exactly when the .dsc sets it in
[PcdsPatchableInModule].

  readme_settings_test.py README DEC DSC
"""
import re
import sys

PCD_LINE = re.compile(r"^\s*(\w+)\.(Pcd\w+)\|(.*)$")


def sections(path):
    """[(section header, [lines])] of an EDK II metadata file."""
    out, current = [], None
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        if re.match(r"^\s*\[", line):
            current = (line.strip(), [])
            out.append(current)
        elif current is not None:
            current[1].append(line)
    return out


def dec_pcds(path, problems):
    pcds = {}
    for header, lines in sections(path):
        if not header.startswith("[Pcds"):
            continue
        comment = []
        for line in lines:
            if line.strip().startswith("#"):
                comment.append(line)
                continue
            m = PCD_LINE.match(line)
            if m:
                default, kind, _token = m.group(3).rsplit("|", 2)
                pcds[m.group(2)] = (kind.strip(), default.strip())
                if not any("@Prompt" in c for c in comment):
                    problems.append("the .dec's %s has no @Prompt" % m.group(2))
            comment = []
    return pcds


def dsc_pcds(path):
    pcds = {}
    for header, lines in sections(path):
        if header.startswith("[Pcds"):
            for line in lines:
                m = PCD_LINE.match(line)
                if m:
                    pcds[m.group(2)] = (m.group(3).strip(), header == "[PcdsPatchableInModule]")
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
    if len(sys.argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    readme, dec, dsc = sys.argv[1:]
    problems = []
    declared = dec_pcds(dec, problems)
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

    settings = dsc_pcds(dsc)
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

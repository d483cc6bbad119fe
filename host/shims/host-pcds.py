#!/usr/bin/env python3
"""Host build settings of one group of PCDs, from the package's own files.

Each named PCD's type comes from the .dec that declares it, its value from
the platform .dsc (the .dec's default where the .dsc sets none), and its
access macros from the .dsc section that sets it (a PCD the .dsc makes
patchable gets the _gPcd_BinaryPatch_ name too). Writes a header that
declares the host globals with the _PCD_* macros AutoGen.h would give (in
C++ a fixed setting's FixedPcdGet is its build value where a constant is
needed, a value that -DORLIX_HOST_BUILD_VALUE_<Name>=... replaces), and a
source that defines them and registers the function putting them back to
those values. A named PCD that no .dec declares, or a value this tool
cannot read, fails the configure step.

  host-pcds.py --dsc DSC --dec DEC [--dec DEC ...] --group NAME
               --header OUT.h --source OUT.cpp PCD [PCD ...]

With --check-autogen AUTOGEN.c it writes nothing and compares instead: each
named PCD's value as read here with the value the EDK II build gave a
module (its AutoGen.c), failing on any difference, so that a .dsc this
tool misreads cannot give the host build values the firmware does not have.
"""
import argparse
import os
import re
import sys

# .dec type -> (host C type, _PCD_GET_MODE_ size word)
TYPES = {
    "BOOLEAN": ("unsigned char", "BOOL"),
    "UINT8": ("unsigned char", "8"),
    "UINT16": ("unsigned short", "16"),
    "UINT32": ("unsigned int", "32"),
    "UINT64": ("unsigned long long", "64"),
    "VOID*": ("const void *", "PTR"),
}
SUFFIX = {"UINT32": "u", "UINT64": "ull"}


def fail(msg):
    sys.stderr.write("host-pcds: %s\n" % msg)
    sys.exit(1)


def pcd_lines(path):
    """(section names, token.Name, fields) for every PCD line of a .dec/.dsc."""
    sections = []
    for raw in open(path, encoding="utf-8"):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        if line.startswith("["):
            sections = [s.strip().split(".")[0] for s in line.strip("[]").split(",")]
            continue
        if not any(s.startswith("Pcds") for s in sections):
            continue
        if line.startswith("!"):
            fail("%s: directive '%s' in a PCD section is not handled" % (path, line))
        fields = [f.strip() for f in line.split("|")]
        name = fields[0].split(".")[-1]
        yield sections, name, fields


def number(text, kind, where):
    if kind == "BOOLEAN":
        if text.upper() in ("TRUE", "FALSE"):
            return 1 if text.upper() == "TRUE" else 0
    try:
        return int(text, 0)
    except ValueError:
        fail("%s: '%s' is not a %s value" % (where, text, kind))


def value_of(text, kind, where):
    """C text of the value: a number, or for VOID* a byte list {..}."""
    if kind == "VOID*":
        m = re.fullmatch(r"\{(.*)\}", text)
        if not m:
            fail("%s: '%s' is not a byte list {0x.., ...}" % (where, text))
        items = [number(b.strip(), "UINT8", where) for b in m.group(1).split(",") if b.strip()]
        if any(b > 0xFF for b in items):
            fail("%s: '%s' holds a value wider than a byte" % (where, text))
        return "{" + ", ".join("0x%02X" % b for b in items) + "}"
    n = number(text, kind, where)
    bits = {"BOOLEAN": 1, "UINT8": 8, "UINT16": 16, "UINT32": 32, "UINT64": 64}[kind]
    if n < 0 or n >= 1 << bits:
        fail("%s: %s does not fit %s" % (where, text, kind))
    return "0x%X%s" % (n, SUFFIX.get(kind, ""))


def built_value(autogen, name):
    """The value the build gave NAME in an AutoGen.c, as C text, or None."""
    m = re.search(r"_gPcd_FixedAtBuild_%s\[\d+\]\s*=\s*(\{[^}]*\})" % name, autogen)
    if m:
        return m.group(1)
    m = re.search(r"#define _PCD_(?:PATCHABLE_)?VALUE_%s\s+(.+)" % name, autogen)
    if not m:
        return None
    text = m.group(1).strip()
    n = re.fullmatch(r"\(*(?:\(\w+\))?\s*(0x[0-9a-fA-F]+|\d+)U?L*\)*", text)
    return n.group(1) if n else text


def same(ours, theirs, kind):
    if kind == "VOID*":
        return ours == value_of(theirs, kind, "AutoGen.c")
    try:
        return int(re.sub(r"[uUlL]+$", "", ours), 0) == int(theirs, 0)
    except ValueError:
        return False


def check_autogen(path, rows):
    autogen = open(path, encoding="utf-8", errors="replace").read()
    drift = []
    for name, kind, value, _patchable in rows:
        theirs = built_value(autogen, name)
        if theirs is None:
            drift.append("%s: the build gave this module no value (%s)" % (name, path))
        elif not same(value, theirs, kind):
            drift.append("%s: read here as %s, the build gave %s" % (name, value, theirs))
    for line in drift:
        sys.stderr.write("host-pcds: %s\n" % line)
    if drift:
        sys.exit(1)
    print("%d settings as the build gave them" % len(rows))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--dsc", required=True)
    ap.add_argument("--dec", action="append", required=True)
    ap.add_argument("--group", required=True, help="name of the reset function's group")
    ap.add_argument("--header")
    ap.add_argument("--source")
    ap.add_argument("--check-autogen", metavar="AUTOGEN.c", help="compare with a module's build, write nothing")
    ap.add_argument("--include", action="append", default=[], help="header the written header includes first")
    ap.add_argument("pcds", nargs="+")
    args = ap.parse_args()

    declared = {}  # name -> (type, default, dec path)
    for dec in args.dec:
        for _sections, name, fields in pcd_lines(dec):
            if len(fields) >= 4 and fields[2] in TYPES:
                declared.setdefault(name, (fields[2], fields[1], dec))
    platform = {}  # name -> (value, patchable)
    for sections, name, fields in pcd_lines(args.dsc):
        if len(fields) >= 2:
            platform[name] = (fields[1], "PcdsPatchableInModule" in sections)

    rows = []
    for name in args.pcds:
        if name not in declared:
            fail("%s: no .dec declares it (%s)" % (name, ", ".join(args.dec)))
        kind, default, dec = declared[name]
        text, patchable = platform.get(name, (default, False))
        where = "%s (%s)" % (name, args.dsc if name in platform else dec)
        rows.append((name, kind, value_of(text, kind, where), patchable))

    if args.check_autogen:
        check_autogen(args.check_autogen, rows)
        return
    if not args.header or not args.source:
        fail("give --header and --source (or --check-autogen)")

    guard = re.sub(r"\W", "_", args.group).upper() + "_HOST_PCD_GENERATED_H_"
    out = ["/* Written by host/shims/host-pcds.py from %s; do not edit. */" % os.path.basename(args.dsc),
           "#ifndef %s" % guard, "#define %s" % guard, ""]
    out += ['#include "%s"' % h for h in args.include]
    for name, kind, value, patchable in rows:
        ctype, mode = TYPES[kind]
        out += ["", "ORLIX_HOST_PCD (%s, %s);" % (ctype, name),
                "#define _PCD_GET_MODE_%s_%s  gHostPcd_%s" % (mode, name, name)]
        if kind == "VOID*":
            # The size is a global beside the bytes: a test that gives the
            # setting other bytes gives their size with them, so that code
            # bounded by the built size is bounded by theirs.
            out += ["ORLIX_HOST_PCD (unsigned long long, %s_Size);" % name,
                    "#define _PCD_SIZE_%s  gHostPcd_%s_Size" % (name, name)]
        if patchable or kind == "VOID*":
            out.append("#define _PCD_VALUE_%s  gHostPcd_%s" % (name, name))
        else:
            # FixedPcdGet is a constant in firmware; a static assertion on a
            # setting needs one. In C++ it is the build's value where a
            # constant must be (static_assert, and the initialiser of a
            # const or static variable: never copy a setting into one), and
            # the global a test may change everywhere else.
            out += ["#ifndef ORLIX_HOST_BUILD_VALUE_%s" % name,
                    "#define ORLIX_HOST_BUILD_VALUE_%s  %s" % (name, value),
                    "#endif",
                    "#ifdef __cplusplus",
                    "constexpr %s HostFixedPcd_%s () {" % (ctype, name),
                    "  return __builtin_is_constant_evaluated () ? ORLIX_HOST_BUILD_VALUE_%s : gHostPcd_%s;" % (name, name),
                    "}",
                    "#define _PCD_VALUE_%s  (HostFixedPcd_%s ())" % (name, name),
                    "#else",
                    "#define _PCD_VALUE_%s  gHostPcd_%s" % (name, name),
                    "#endif"]
        if patchable:
            out.append("#define _gPcd_BinaryPatch_%s  gHostPcd_%s" % (name, name))
    out += ["", "#endif", ""]
    write_if_changed(args.header, "\n".join(out))

    src = ["// Written by host/shims/host-pcds.py from %s; do not edit." % os.path.basename(args.dsc),
           '#include "orlix/host/Host.h"', "", "namespace {", ""]
    for name, kind, value, _patchable in rows:
        if kind == "VOID*":
            src += ["const unsigned char k%s[] = %s;" % (name, value), ""]
    src += ["void Reset%sPcds() {" % args.group]
    for name, kind, value, _patchable in rows:
        src.append("  gHostPcd_%s = %s;" % (name, "k" + name if kind == "VOID*" else value))
        if kind == "VOID*":
            src.append("  gHostPcd_%s_Size = sizeof k%s;" % (name, name))
    src += ["}", "", "const bool kRegistered = (orlix::host::RegisterPcdReset(Reset%sPcds), true);" % args.group,
            "", "}  // namespace", "", "// Their values come from Reset%sPcds, registered above." % args.group,
            'extern "C" {']
    for name, kind, _value, _patchable in rows:
        src.append("%s gHostPcd_%s;" % (TYPES[kind][0], name))
        if kind == "VOID*":
            src.append("unsigned long long gHostPcd_%s_Size;" % name)
    src += ["}", ""]
    write_if_changed(args.source, "\n".join(src))


def write_if_changed(path, text):
    # Every configure step runs this; a file left as it was keeps what was
    # compiled from it up to date.
    try:
        if open(path, encoding="utf-8").read() == text:
            return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Host build settings of one group of PCDs, as the EDK II build gave them.

Each named PCD's type, value and access come from the AutoGen.c the EDK II
build wrote for the driver (the build make test makes first; make host
builds the default cell when it is missing): its _PCD_GET_MODE_ size word,
its _PCD_VALUE_ (or, patchable, _PCD_PATCHABLE_VALUE_) and, for a VOID*,
the bytes of its _gPcd_FixedAtBuild_ array. Writes a header that declares
the host globals with the _PCD_* macros AutoGen.h would give (in C++ a
fixed setting's FixedPcdGet is its build value where a constant is
needed, a value that -DORLIX_HOST_BUILD_VALUE_<Name>=... replaces), and a
source that defines them and registers the function putting them back to
those values. A named PCD the build gave the driver no value, or a value
this tool cannot read, fails the configure step.

  host-pcds.py --autogen AUTOGEN.c --group NAME
               --header OUT.h --source OUT.cpp PCD [PCD ...]

With --check it writes nothing and compares instead: the header and source
as they are with what the AutoGen.c gives now, failing on any difference,
so that a host tree configured before the build changed a setting cannot
test values the firmware no longer has.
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
KINDS = {mode: kind for kind, (_ctype, mode) in TYPES.items()}
SUFFIX = {"UINT32": "u", "UINT64": "ull"}


def fail(msg):
    sys.stderr.write("host-pcds: %s\n" % msg)
    sys.exit(1)


def number(text, kind, where):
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


def built_setting(autogen, name, where):
    """(type, C value, patchable) the build gave NAME in an AutoGen.c, or None."""
    mode = re.search(r"#define _PCD_GET_MODE_(BOOL|8|16|32|64|PTR)_%s\s" % name, autogen)
    if not mode:
        return None
    kind = KINDS[mode.group(1)]
    patchable = re.search(r"#define _PCD_PATCHABLE_VALUE_%s\s" % name, autogen) is not None
    if kind == "VOID*":
        m = re.search(r"_gPcd_(?:FixedAtBuild|BinaryPatch)_%s\[\d+\]\s*=\s*(\{[^}]*\})" % name, autogen)
        text = m.group(1) if m else None
    else:
        m = re.search(r"#define _PCD_(?:PATCHABLE_)?VALUE_%s\s+(.+)" % name, autogen)
        text = None
        if m:
            n = re.fullmatch(r"\(*(?:\(\w+\))?\s*(0x[0-9a-fA-F]+|\d+)U?L*\)*", m.group(1).strip())
            text = n.group(1) if n else m.group(1).strip()
    if text is None:
        fail("%s: the build's %s has no value this tool reads" % (where, name))
    return kind, value_of(text, kind, "%s (%s)" % (name, where)), patchable


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--autogen", required=True, metavar="AUTOGEN.c", help="the driver's AutoGen.c of the EDK II build")
    ap.add_argument("--group", required=True, help="name of the reset function's group")
    ap.add_argument("--header", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--check", action="store_true", help="compare the header and source with the build, write nothing")
    ap.add_argument("--include", action="append", default=[], help="header the written header includes first")
    ap.add_argument("pcds", nargs="+")
    args = ap.parse_args()

    try:
        autogen = open(args.autogen, encoding="utf-8", errors="replace").read()
    except OSError as e:
        fail("%s: %s (the EDK II build writes it: make host builds the default cell)" % (args.autogen, e.strerror))
    rows = []
    for name in args.pcds:
        setting = built_setting(autogen, name, args.autogen)
        if setting is None:
            fail("%s: the build gave the driver no such setting (%s)" % (name, args.autogen))
        rows.append((name,) + setting)

    guard = re.sub(r"\W", "_", args.group).upper() + "_HOST_PCD_GENERATED_H_"
    out = ["/* Written by host/shims/host-pcds.py from the EDK II build's %s; do not edit. */"
           % os.path.basename(args.autogen),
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

    src = ["// Written by host/shims/host-pcds.py from the EDK II build's %s; do not edit."
           % os.path.basename(args.autogen),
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
    files = ((args.header, "\n".join(out)), (args.source, "\n".join(src)))
    if args.check:
        stale = [path for path, text in files if read(path) != text]
        for path in stale:
            sys.stderr.write("host-pcds: %s does not hold the settings %s gives (configure again)\n"
                             % (path, args.autogen))
        if stale:
            sys.exit(1)
        print("%d settings as the build gave them" % len(rows))
        return
    for path, text in files:
        write_if_changed(path, text)


def read(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError:
        return None


def write_if_changed(path, text):
    # Every configure step runs this; a file left as it was keeps what was
    # compiled from it up to date.
    if read(path) == text:
        return
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()

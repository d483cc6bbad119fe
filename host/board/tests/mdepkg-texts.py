#!/usr/bin/python3
"""What an EDK II release's MdePkg puts into the assertion reports of an
image, read from that MdePkg itself: its assertion macros expanded by the C
preprocessor of the cell's tool chain (gcc for GCC5 and GCC, clang for
CLANGDWARF and CLANGPDB), over the same calls the package's sources make.

  mdepkg-texts.py --edk2 EDK2_DIR --cc COMPILER --out FILE

FILE gets one NAME=VALUE line each:
  rcba_expression               ASSERT (PchRcba != 0)
  efi_error_expression          ASSERT_EFI_ERROR (Status)
  already_installed_expression  ASSERT_PROTOCOL_ALREADY_INSTALLED (NULL, &gEfiOrlixCmosAccessProtocolGuid),
                                the report made when LocateProtocol finds an instance
  source_form                   path: the report names the source as the
                                compiler is given it (__FILE__); name: the
                                file's name alone (__FILE_NAME__)
Nothing is compiled: the expansion is all that is read. The probe source is
written beside FILE, in a directory of its own, so that its path and its
name differ.
"""
import argparse
import ast
import os
import re
import subprocess
import sys

PROBE_NAME = "OrlixMdePkgProbe.c"
# Each call behind a marker the expansion keeps.
PROBE = """#include <Uefi.h>
#include <Library/DebugLib.h>
OrlixProbe_rcba_expression: ASSERT (PchRcba != 0);
OrlixProbe_efi_error_expression: ASSERT_EFI_ERROR (Status);
OrlixProbe_already_installed_expression: ASSERT_PROTOCOL_ALREADY_INSTALLED (NULL, &gEfiOrlixCmosAccessProtocolGuid);
OrlixProbe_end:
"""
STRING = r'"(?:[^"\\]|\\.)*"'
DEBUG_ASSERT = re.compile(r"DebugAssert\s*\(\s*(%s)\s*,\s*([^,]+?)\s*,\s*(%s)\s*\)" % (STRING, STRING))


def fail(message):
    sys.stderr.write("mdepkg-texts: %s\n" % message)
    sys.exit(1)


def reports(text):
    """(file, expression) of each DebugAssert call in text, in order."""
    return [(ast.literal_eval(m.group(1)), ast.literal_eval(m.group(3))) for m in DEBUG_ASSERT.finditer(text)]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--edk2", required=True)
    ap.add_argument("--cc", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()

    include = os.path.join(args.edk2, "MdePkg", "Include")
    if not os.path.isfile(os.path.join(include, "Library", "DebugLib.h")):
        fail("%s holds no MdePkg DebugLib.h" % args.edk2)
    probe_dir = os.path.abspath(args.out) + ".probe"
    os.makedirs(probe_dir, exist_ok=True)
    probe = os.path.join(probe_dir, PROBE_NAME)
    with open(probe, "w", encoding="utf-8") as f:
        f.write(PROBE)
    run = subprocess.run([args.cc, "-E", "-P", "-I", include, "-I", os.path.join(include, "X64"), probe],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if run.returncode != 0:
        fail("%s -E over %s's DebugLib.h failed:\n%s" % (args.cc, args.edk2, run.stderr))

    markers = list(re.finditer(r"OrlixProbe_(\w+)\s*:", run.stdout))
    texts = {}
    files = set()
    for marker, following in zip(markers, markers[1:]):
        found = reports(run.stdout[marker.end():following.start()])
        if marker.group(1) == "already_installed_expression":
            # The report after LocateProtocol, which the driver's call makes
            # (its handle is NULL); the handle's own report follows
            # HandleProtocol.
            segment = run.stdout[marker.end():following.start()]
            at = segment.find("LocateProtocol")
            found = reports(segment[at:segment.find("HandleProtocol", at)]) if at >= 0 else []
        if len(found) != 1:
            fail("%s's %s expands to %d assertion reports, not one:\n%s"
                 % (args.edk2, marker.group(1), len(found), run.stdout[marker.end():following.start()]))
        files.add(found[0][0])
        texts[marker.group(1)] = found[0][1]
    if set(texts) != {"rcba_expression", "efi_error_expression", "already_installed_expression"}:
        fail("the expansion lost markers: %s" % sorted(texts))
    # As the package's sources see them: EFI_ERROR (Uefi.h) is a macro there.
    if "EFI_ERROR" in texts["efi_error_expression"]:
        fail("EFI_ERROR is no macro in %s's Uefi.h: %s" % (args.edk2, texts["efi_error_expression"]))
    if len(files) != 1:
        fail("the reports name the probe differently: %s" % sorted(files))
    file = files.pop()
    if file == PROBE_NAME:
        texts["source_form"] = "name"
    elif file == probe:
        texts["source_form"] = "path"
    else:
        fail("the reports name the probe %r, neither %s nor its name" % (file, probe))
    with open(args.out + ".tmp", "w", encoding="utf-8") as f:
        for name in sorted(texts):
            f.write("%s=%s\n" % (name, texts[name]))
    os.replace(args.out + ".tmp", args.out)


if __name__ == "__main__":
    main()

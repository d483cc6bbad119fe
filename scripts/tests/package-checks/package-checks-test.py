#!/usr/bin/python3
"""EDK II's checks over the package: Ecc (scripts/ecc/run-ecc.py), the
metadata check (scripts/check-package.py) and the C++ function headers
(scripts/check-function-headers.py, over the host build's compile commands).

Without --plant, the check runs over the package as it is and must pass.
With --plant CASE, the package is copied to a scratch directory, one fault
of the table below is planted in the copy, and the check must fail naming
it: exit status 1 (a finding, not a crash) and the expected text in its
output.

Usage: package-checks-test.py --scripts DIR --package DIR --edk2 DIR
                              --compile-commands DIR
                              (--check ecc|package|headers [--plant CASE] | --list)
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

DSC = "Platform/OrlixCmosAccessPkg.dsc"
DXE_INF = "Feature/OrlixCmosAccess/OrlixCmosAccessDxe/OrlixCmosAccessDxe.inf"
SB_INF = "Library/OrlixSbBaseLib/OrlixSbBaseLib.inf"
CONSOLE_INF = "Library/SerialConsole/SerialConsole.inf"
INIT_INF = "Library/SerialPlatformInit/SerialPlatformInit.inf"
LAUNCHER_INF = "Test/Application/ImageLauncher/ImageLauncher.inf"
LAYOUT_LIB_H = "Include/Library/OrlixCmosLayoutLib.h"
SB_H = "Include/Library/OrlixSbBaseLib.h"


def file_guid(inf_path):
    with open(inf_path) as inf:
        return re.search(r"^\s*FILE_GUID\s*=\s*(\S+)", inf.read(), re.MULTILINE).group(1)


def drop_header(function):
    """An edit: the doxygen block right before the function's definition or
    prototype (at most three lines of return type and modifiers between)."""
    def edit(text, edk2):
        at = re.search(r"/\*\*(?:(?!\*\*/).)*\*\*/\n((?:[^\n]*\n){0,3}?%s \()" % function, text, re.DOTALL)
        if at is None:
            raise SystemExit("fixture: no doxygen block before %s" % function)
        return text[:at.start()] + at.group(1) + text[at.end():]
    return edit


def body_without_header(function):
    """An edit: the function's prototype in a header, its doxygen block
    dropped, given a body there (Ecc checks the headers of the functions it
    sees defined)."""
    drop = drop_header(function)
    def edit(text, edk2):
        text = drop(text, edk2)
        at = re.search(r"(\n%s \([^;]*\n  \));" % function, text)
        if at is None:
            raise SystemExit("fixture: no prototype of %s" % function)
        return text[:at.start()] + at.group(1) + "\n{\n  return FALSE;\n}" + text[at.end():]
    return edit


def plant_file_guid(text, edk2):
    """The text with an MdePkg module's FILE_GUID as its own."""
    guid = file_guid(os.path.join(edk2, "MdePkg/Library/BaseLib/BaseLib.inf"))
    return re.sub(r"(FILE_GUID\s*=\s*)\S+", r"\g<1>" + guid, text, count=1)


def replace(old, new):
    def edit(text, edk2):
        if old not in text:
            raise SystemExit("fixture: %r is no longer in the file" % old)
        return text.replace(old, new, 1)
    return edit


# PciLib bound to the PCI Express library, which provides another class.
WRONG_BINDING = replace("PciLib|MdePkg/Library/BasePciLibPciExpress/BasePciLibPciExpress.inf",
                        "PciLib|MdePkg/Library/BasePciExpressLib/BasePciExpressLib.inf")

# name: (check, file, edit of the file's text (text, EDK II tree), expected text)
CASES = {
    "MissingFunctionHeader": (
        "ecc", LAYOUT_LIB_H, body_without_header("CmosLayoutBankMatches"),
        "[4002] Function header doesn't exist Function [CmosLayoutBankMatches]"),
    # Ecc sees the bindings against MdePkg's instances, beside the copy.
    "BindingToOtherClassInstance": (
        "ecc", DSC, WRONG_BINDING,
        "[10004] A library instance must be defined for all dependent library classes The Library Class [PciLib]"),
    "CppFunctionWithoutHeader": (
        "headers", SB_H, drop_header("PchSetAlternateAccess"),
        "PchSetAlternateAccess has no doxygen function header"),
    "CppParameterNotDocumented": (
        "headers", SB_H, replace("@param[out] Data32 ", "@param[out] Data   "),
        "PchGetBaseAddress's header has no @param for Data32"),
    "InfNotInDsc": (
        "package", DSC, replace("\n  OrlixCmosAccessPkg/%s\n" % INIT_INF, "\n"),
        "%s(1): is not a component of %s" % (INIT_INF, DSC)),
    # The platform .dsc, which integrators copy, builds a test application.
    "TestModuleInPlatformDsc": (
        "package", DSC, replace("\n  OrlixCmosAccessPkg/%s\n" % DXE_INF,
                                "\n  OrlixCmosAccessPkg/%s\n  OrlixCmosAccessPkg/%s\n" % (DXE_INF, LAUNCHER_INF)),
        "%s(1): is a test module, yet a component of %s" % (LAUNCHER_INF, DSC)),
    "UndeclaredPcd": (
        "package", CONSOLE_INF,
        replace("[Pcd]\n", "[Pcd]\n  gOrlixCmosAccessPkgTokenSpaceGuid.PcdSerialClockRate ## CONSUMES\n"),
        "PCD gOrlixCmosAccessPkgTokenSpaceGuid.PcdSerialClockRate is declared in none of its packages"),
    "UndeclaredLibraryClass": (
        "package", SB_INF, replace("[LibraryClasses]\n", "[LibraryClasses]\n  OrlixSbTimerLib\n"),
        "library class OrlixSbTimerLib is declared in none of its packages"),
    "UndeclaredProtocol": (
        "package", DXE_INF, replace("[Protocols]\n", "[Protocols]\n  gOrlixCmosNotifyProtocolGuid ## PRODUCES\n"),
        "protocol gOrlixCmosNotifyProtocolGuid is declared in none of its packages"),
    "FileGuidOfMdePkg": (
        "package", DXE_INF, plant_file_guid,
        "is FILE_GUID of MdePkg/Library/BaseLib/BaseLib.inf"),
    "MissingValidArchitectures": (
        "package", SB_INF, replace("#  VALID_ARCHITECTURES           = X64\n", ""),
        "%s(1): states no VALID_ARCHITECTURES" % SB_INF),
    "BindingToWrongClass": (
        "package", DSC, WRONG_BINDING,
        "PciLib is bound to MdePkg/Library/BasePciExpressLib/BasePciExpressLib.inf, which provides PciExpressLib"),
}


def run_check(args, check, package):
    if check == "headers":
        # The copy is compiled with the flags the host build gives the package.
        command = [os.path.join(args.scripts, "check-function-headers.py"),
                   "--compile-commands", args.compile_commands, "--package", args.package, "--as", package]
    else:
        script = os.path.join(args.scripts, "ecc", "run-ecc.py") if check == "ecc" \
            else os.path.join(args.scripts, "check-package.py")
        command = [script, "--package", package, "--edk2", args.edk2]
    result = subprocess.run(["/usr/bin/python3"] + command,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=False)
    sys.stdout.write(result.stdout)
    return result.returncode, result.stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scripts", required=True)
    parser.add_argument("--package", required=True)
    parser.add_argument("--edk2", required=True)
    parser.add_argument("--compile-commands", required=True, help="directory of the host build's compile_commands.json")
    parser.add_argument("--check", choices=("ecc", "package", "headers"))
    parser.add_argument("--plant", choices=sorted(CASES))
    parser.add_argument("--list", action="store_true", help="print 'CASE CHECK' per planted fault")
    args = parser.parse_args()

    if args.list:
        for name, case in CASES.items():
            print(name, case[0])
        return 0

    if not args.plant:
        status, _ = run_check(args, args.check, args.package)
        return 0 if status == 0 else 1

    check, rel, edit, expected = CASES[args.plant]
    with tempfile.TemporaryDirectory(prefix="planted.") as scratch:
        copy = os.path.join(scratch, os.path.basename(os.path.normpath(args.package)))
        shutil.copytree(args.package, copy)
        path = os.path.join(copy, rel)
        with open(path) as source:
            text = source.read()
        planted = edit(text, args.edk2)
        if planted == text:
            raise SystemExit("fixture: planting %s changed nothing" % args.plant)
        with open(path, "w") as source:
            source.write(planted)
        status, output = run_check(args, check, copy)
    if status != 1:
        print("FAIL: the check ended with status %d, not 1 (a finding)" % status)
        return 1
    if expected not in output:
        print("FAIL: the check did not report %r" % expected)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

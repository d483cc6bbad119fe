#!/usr/bin/python3
"""Sign a build cell's images for Secure Boot with sbsigntool, after their
last patch.

A signature covers the whole image, the patchable PCDs' values included, so
every patch comes first: the settings given here are patched into a copy of
each image that has them (scripts/patch-pcd.py), and the copy is signed.
The order is held both ways: an image that is signed already is not signed
again (a patch after its signature may be hiding under a new one), and
patch-pcd.py refuses an image that carries a signature.

  sign.py --key KEY --cert CERT [--edk2 RELEASE] [--cell CELL] [--images DIR] [--out DIR]
          [--pcd NAME=VALUE ...] [IMAGE ...]

IMAGE is a module's base name (default: OrlixCmosAccessDxe CmosTool); its
image is DIR/IMAGE.efi (default build/CELL/), its link map in the cell's
EDK II build tree (build/<RELEASE>/workspace, Build/OrlixCmosAccessPkg or,
for a test application, Build/OrlixCmosAccessPkgTest). CELL is
<RELEASE>/<TARGET>_<TOOLCHAIN>, or <TARGET>_<TOOLCHAIN> of the default
release (scripts/release.sh --default), whose images build/ links;
--edk2 RELEASE names the release of a CELL given as <TARGET>_<TOOLCHAIN>. Each setting must be a patchable PCD of at least one
image, or nothing is signed. Signed
images go to DIR (default build/signed/CELL/), each checked with sbverify
against CERT.
"""
import argparse
import glob
import os
import subprocess
import sys

import pefile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import edk2_releases  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
PATCH_PCD = os.path.join(ROOT, "scripts", "patch-pcd.py")
DEFAULT_IMAGES = ("OrlixCmosAccessDxe", "CmosTool")


def fail(msg):
    sys.stderr.write("sign: %s\n" % msg)
    sys.exit(1)


def run(cmd, what):
    result = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        fail("%s failed:\n%s" % (what, result.stdout.rstrip()))
    return result.stdout


def release_and_cell(cell):
    """(release, <TARGET>_<TOOLCHAIN>) of CELL, <RELEASE>/<TARGET>_<TOOLCHAIN>
    or <TARGET>_<TOOLCHAIN> of the default release."""
    release, _, name = cell.rpartition("/")
    return release or edk2_releases.default_release(), name


# The build directories of the package's .dsc and of its test applications'.
BUILD_DIRS = ("OrlixCmosAccessPkg", "OrlixCmosAccessPkgTest")


def module_dir(name):
    """The package directory of module NAME (the one holding NAME.inf), as
    EDK II's build tree repeats it: a module that has moved leaves its old
    build directory behind, which must not count."""
    infs = glob.glob(os.path.join(ROOT, "OrlixCmosAccessPkg", "**", name + ".inf"), recursive=True)
    if len(infs) != 1:
        fail("%s: %s .inf of that name in the package" % (name, "no" if not infs else "more than one"))
    return os.path.relpath(os.path.dirname(infs[0]), ROOT)


def module_map(cell, name):
    release, cell = release_and_cell(cell)
    found = [path for build in BUILD_DIRS
             for path in glob.glob(os.path.join(ROOT, "build", release, "workspace", "Build", build, cell, "X64",
                                                module_dir(name), name, "DEBUG", name + ".map"))]
    if len(found) != 1:
        fail("%s: %s link map%s in the %s build tree: build the cell first (make build)"
             % (name, "no" if not found else "more than one", "" if not found else "s", cell))
    return found[0]


def patchable_pcds(image, link_map):
    shown = run([sys.executable, PATCH_PCD, image, "--map", link_map, "--show"], "reading %s's PCDs" % image)
    return {line.split()[0] for line in shown.splitlines() if line.strip()}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--key", required=True, help="the signing key (PEM)")
    ap.add_argument("--cert", required=True, help="its certificate (PEM)")
    ap.add_argument("--edk2", metavar="RELEASE", help="the EDK II release whose build to sign")
    ap.add_argument("--cell", help="[<RELEASE>/]<TARGET>_<TOOLCHAIN> (default: the release's DEBUG cell "
                    "of its GCC tag, DEBUG_GCC5 on 2022.11)")
    ap.add_argument("--out", help="where the signed images go (default build/signed/CELL)")
    ap.add_argument("--images", dest="images_dir", metavar="DIR",
                    help="where the images to sign are (default build/CELL)")
    ap.add_argument("--pcd", action="append", default=[], metavar="NAME=VALUE",
                    help="a patchable PCD setting, patched in before signing")
    ap.add_argument("images", nargs="*", default=list(DEFAULT_IMAGES))
    args = ap.parse_args()
    if not args.cell:
        release = args.edk2 or edk2_releases.default_release()
        args.cell = "DEBUG_" + edk2_releases.gcc_tag(release)
    if args.edk2 and "/" not in args.cell:
        args.cell = args.edk2 + "/" + args.cell

    for path in (args.key, args.cert):
        if not os.path.isfile(path):
            fail("%s is missing (give KEY= and CERT=, PEM files)" % path)
    for setting in args.pcd:
        if "=" not in setting:
            fail("'%s' is not NAME=VALUE" % setting)
    out = os.path.abspath(args.out or os.path.join(ROOT, "build", "signed", args.cell))
    images = args.images_dir or os.path.join(ROOT, "build", args.cell)

    # Everything is checked before anything is signed: a setting no image
    # takes (a misspelt name) must not leave signed, unpatched images.
    plan = []
    unused = {s.partition("=")[0] for s in args.pcd}
    for name in args.images:
        image = os.path.join(images, name + ".efi")
        try:
            data = open(image, "rb").read()
        except OSError as e:
            fail("cannot read %s (%s): build the cell first (make build)" % (image, e.strerror))
        try:
            header = pefile.PE(data=data, fast_load=True).OPTIONAL_HEADER
        except pefile.PEFormatError as e:
            fail("%s is not a PE image (%s)" % (image, e.value))
        # An Authenticode signature is the attribute certificate table.
        entry = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]
        signed = len(header.DATA_DIRECTORY) > entry and header.DATA_DIRECTORY[entry].Size != 0
        if signed:
            fail("%s carries a signature already: sign the build's unsigned image, with every patch before it" % image)
        link_map, settings = None, []
        if args.pcd:
            link_map = module_map(args.cell, name)
            known = patchable_pcds(image, link_map)
            settings = [s for s in args.pcd if s.partition("=")[0] in known]
            unused -= {s.partition("=")[0] for s in settings}
        plan.append((name, image, link_map, settings))
    if unused:
        fail("%s: a patchable PCD of none of the images %s" % (", ".join(sorted(unused)), " ".join(args.images)))

    os.makedirs(out, exist_ok=True)
    for name, image, link_map, settings in plan:
        signed_path = os.path.join(out, name + ".efi")
        unsigned = image
        if settings:
            unsigned = os.path.join(out, name + ".unsigned.efi")
            patched = run([sys.executable, PATCH_PCD, image, unsigned, "--map", link_map] + settings,
                          "patching %s" % image)
            for line in patched.splitlines():
                print("sign: %s: %s" % (name, line))
        run(["sbsign", "--key", args.key, "--cert", args.cert, "--output", signed_path, unsigned],
            "sbsign of %s" % unsigned)
        run(["sbverify", "--cert", args.cert, signed_path], "sbverify of %s" % signed_path)
        if unsigned != image:
            os.remove(unsigned)
        print("sign: %s (%d bytes), verified against %s" % (signed_path, os.path.getsize(signed_path), args.cert))


if __name__ == "__main__":
    main()

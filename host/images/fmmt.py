#!/usr/bin/env python3
"""Firmware volumes through BaseTools' own FMMT: read their layout, add a file.

FMMT unpacks compressed volumes with BaseTools' LzmaCompress and packs them
again, so the C tools' directory goes on PATH; FMMT itself runs under the
system's python3. 2022.11's FMMT imports re.T, which Python 3.13 (Debian 13)
removed: under such a Python the newest release's BaseTools, whose FMMT
reads and writes the same volumes, stand in for it. It writes its log and layout files beside its input and
in the directory it runs in, so every call runs in a work directory of its
own.

  fmmt.py insert --edk2 DIR FD FFS OUT
      adds FFS to the volume of FD that holds the DXE core and writes OUT;
      prints that volume's name GUID (the Fv() of a device path into it);
      DIR is the EDK II tree (.edk2/<release>/edk2) whose BaseTools run
  fmmt.py basetools --edk2 DIR
      prints the BaseTools directory whose FMMT runs for DIR's volumes
"""
import argparse
import functools
import json
import os
import shutil
import subprocess
import sys
import tempfile

# The releases are the scripts' (scripts/ on PYTHONPATH).
import edk2_releases

DXE_CORE_NAME = "DxeCore"


class FmmtError(Exception):
    pass


@functools.lru_cache(maxsize=None)
def basetools(edk2):
    """The BaseTools whose FMMT runs here for EDK2's volumes: EDK2's own, or
    the newest release's the set-up made when EDK2's FMMT needs re.T and the
    system's python3 has none."""
    own = os.path.join(os.path.abspath(edk2), "BaseTools")
    product = os.path.join(own, "Source", "Python", "FMMT", "core", "BinaryFactoryProduct.py")
    try:
        with open(product, encoding="utf-8") as f:
            needs_re_t = "from re import T\n" in f.read()
    except OSError:
        return own
    if not needs_re_t or subprocess.run(["/usr/bin/python3", "-c", "from re import T"],
                                        stderr=subprocess.DEVNULL, check=False).returncode == 0:
        return own
    newest = edk2_releases.releases()[-1]
    other = os.path.join(edk2_releases.edk2_dir(newest), "BaseTools")
    if not os.path.isfile(os.path.join(other, "BinWrappers", "PosixLike", "FMMT")):
        raise FmmtError("%s's FMMT cannot run under this python3 (it imports re.T) and EDK II %s, whose FMMT "
                        "can, is not set up: run scripts/setup.sh test" % (edk2, newest))
    return other


def _run(edk2, args, cwd):
    bt = basetools(edk2)
    env = dict(os.environ)
    env["PATH"] = os.path.join(bt, "Source", "C", "bin") + os.pathsep + env.get("PATH", "")
    env["PYTHON_COMMAND"] = "/usr/bin/python3"
    done = subprocess.run([os.path.join(bt, "BinWrappers", "PosixLike", "FMMT")] + args, cwd=cwd, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    # FMMT reports some failures on its output with a zero exit status.
    if done.returncode != 0 or "ERROR" in done.stdout:
        raise FmmtError("FMMT %s failed:\n%s" % (" ".join(args), done.stdout))
    return done.stdout


def layout(edk2, image):
    """FMMT's layout of IMAGE (an FD, an FV or an FFS) as its JSON tree."""
    with tempfile.TemporaryDirectory(prefix="fmmt-") as work:
        name = os.path.basename(image)
        shutil.copyfile(image, os.path.join(work, name))
        _run(edk2, ["-v", name, "-l", "json"], work)
        with open(os.path.join(work, "Layout_%s.json" % name), encoding="utf-8") as f:
            return json.load(f)


def nodes(tree, parents=()):
    """Every node of a layout tree, depth first, with its chain of parents."""
    for value in tree.values():
        if isinstance(value, dict):
            yield value, parents
            for child in value.get("Files", []):
                yield from nodes(child, parents + (value,))


def files(tree):
    """The firmware files of a layout, each with the volume that holds it."""
    for node, parents in nodes(tree):
        if node.get("Type") == "FFS":
            volume = next((p for p in reversed(parents) if "FvNameGuid" in p or p.get("Type") == "FV"), None)
            yield node, volume


def dxe_volume(tree):
    """The name GUID of the volume that holds the DXE core."""
    found = [volume for node, volume in files(tree) if node.get("UiName") == DXE_CORE_NAME]
    if len(found) != 1 or not found[0].get("FvNameGuid"):
        raise FmmtError("found %d volumes holding a file named %s, not one with a name GUID"
                        % (len(found), DXE_CORE_NAME))
    return found[0]["FvNameGuid"]


def insert(edk2, fd, ffs, out):
    """Add FFS to FD's DXE volume, write OUT and check it holds the file there."""
    volume = dxe_volume(layout(edk2, fd))
    with tempfile.TemporaryDirectory(prefix="fmmt-") as work:
        shutil.copyfile(fd, os.path.join(work, "in.fd"))
        shutil.copyfile(ffs, os.path.join(work, "new.ffs"))
        _run(edk2, ["-a", "in.fd", volume, "new.ffs", "out.fd"], work)
        shutil.copyfile(os.path.join(work, "out.fd"), out)
    guid = file_guid(edk2, ffs)
    holders = [v.get("FvNameGuid") for node, v in files(layout(edk2, out)) if node["Name"].lower() == guid]
    if holders != [volume]:
        raise FmmtError("%s holds file %s in volumes %s, not once in %s" % (out, guid, holders, volume))
    return volume


def file_guid(edk2, ffs):
    found = [node["Name"].lower() for node, _ in files(layout(edk2, ffs))]
    if len(found) != 1:
        raise FmmtError("%s holds %d files, not one" % (ffs, len(found)))
    return found[0]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    tree = argparse.ArgumentParser(add_help=False)
    tree.add_argument("--edk2", required=True, metavar="DIR", help="the EDK II tree whose BaseTools to use")
    commands = ap.add_subparsers(dest="command", required=True)
    commands.add_parser("basetools", parents=[tree])
    add = commands.add_parser("insert", parents=[tree])
    add.add_argument("fd")
    add.add_argument("ffs")
    add.add_argument("out")
    args = ap.parse_args()
    try:
        if args.command == "basetools":
            print(basetools(args.edk2))
        else:
            print(insert(args.edk2, args.fd, args.ffs, args.out).upper())
    except FmmtError as e:
        sys.stderr.write("fmmt: %s\n" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

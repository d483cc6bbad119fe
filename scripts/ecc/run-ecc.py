#!/usr/bin/python3
"""BaseTools' Ecc over the package, with the package's own configuration.

Ecc checks a workspace, and its metadata checks resolve library bindings
and library classes through the files it has read. So the check runs in a
scratch workspace of its own: a copy of the package, beside MdePkg's .dec
and .inf files (links; MdePkg's sources are not ours to check). Every
finding in the package is listed, path relative to the package, with a
count by error code; any finding fails the check.

Usage: run-ecc.py [--package DIR] [--edk2 DIR] [--work DIR]
                  [--config FILE] [--exceptions FILE]
"""

import argparse
import collections
import csv
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def mirror_metadata(src, dst):
    """Links every .dec, .inf and .inc (MdeLibs.dsc.inc, which the package's
    .dsc includes) under src into the same place under dst."""
    for dirpath, _, files in os.walk(src):
        for name in files:
            if os.path.splitext(name)[1].lower() in (".dec", ".inf", ".inc"):
                rel = os.path.relpath(os.path.join(dirpath, name), src)
                os.makedirs(os.path.dirname(os.path.join(dst, rel)), exist_ok=True)
                os.symlink(os.path.join(dirpath, name), os.path.join(dst, rel))


def read_report(path, package_dir):
    """Findings in package_dir as (path relative to it, line, code, message, detail)."""
    findings = []
    with open(path, newline="", encoding="utf-8", errors="replace") as report:
        rows = csv.reader(report, skipinitialspace=True)
        next(rows, None)
        for row in rows:
            if len(row) < 6:
                continue
            _, code, message, file_path, line, detail = row[:6]
            file_path = os.path.normpath(file_path)
            if os.path.commonpath([file_path, package_dir]) != package_dir:
                continue
            findings.append((os.path.relpath(file_path, package_dir), line, code, message, detail))
    return findings


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--package", default=os.path.join(ROOT, "OrlixCmosAccessPkg"))
    parser.add_argument("--edk2", default=os.path.join(ROOT, ".edk2", "edk2"))
    parser.add_argument("--work", help="scratch directory (kept); a temporary one by default")
    parser.add_argument("--config", default=os.path.join(HERE, "config.ini"))
    parser.add_argument("--exceptions", default=os.path.join(HERE, "exception.xml"))
    args = parser.parse_args()

    package = os.path.realpath(args.package)
    edk2 = os.path.realpath(args.edk2)
    # The copy takes the package's name, which its .dsc paths begin with.
    decs = [f for f in os.listdir(package) if f.lower().endswith(".dec")]
    if len(decs) != 1:
        sys.stderr.write("ecc: %s holds %d .dec files, not one\n" % (package, len(decs)))
        return 2
    name = os.path.splitext(decs[0])[0]
    work = os.path.abspath(args.work) if args.work else tempfile.mkdtemp(prefix="ecc.")
    workspace = os.path.join(work, "ws")
    if os.path.exists(workspace):
        shutil.rmtree(workspace)
    os.makedirs(workspace)
    shutil.copytree(package, os.path.join(workspace, name), symlinks=True)
    mirror_metadata(os.path.join(edk2, "MdePkg"), os.path.join(workspace, "MdePkg"))

    env = dict(os.environ, WORKSPACE=workspace)
    env.pop("PACKAGES_PATH", None)
    report = os.path.join(work, "report.csv")
    log_path = os.path.join(work, "ecc.log")
    with open(log_path, "w") as log:
        result = subprocess.run(
            ["/usr/bin/python3", os.path.join(HERE, "ecc-shim.py"), edk2,
             "-t", workspace, "-w", workspace, "-c", os.path.abspath(args.config),
             "-e", os.path.abspath(args.exceptions), "-r", report],
            cwd=work, env=env, stdout=log, stderr=subprocess.STDOUT, check=False)
    if result.returncode != 0 or not os.path.exists(report):
        with open(log_path) as log:
            sys.stderr.write(log.read()[-4000:])
        sys.stderr.write("ecc: Ecc did not complete (log: %s)\n" % log_path)
        return 2

    findings = read_report(report, os.path.join(workspace, name))
    for path, line, code, message, detail in sorted(findings, key=lambda f: (f[0], int(f[1] or 0), f[2])):
        print("%s(%s): [%s] %s %s" % (path, line, code, message, " ".join(detail.split())))
    counts = collections.Counter(f[2] for f in findings)
    messages = {f[2]: f[3] for f in findings}
    for code in sorted(counts, key=int):
        print("ecc: %5d  [%s] %s" % (counts[code], code, messages[code]))
    print("ecc: %d finding(s) in %s" % (len(findings), name))
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())

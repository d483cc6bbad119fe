#!/usr/bin/python3
"""BaseTools' Ecc over the package, with the package's own configuration.

Ecc checks a workspace, and its metadata checks resolve library bindings
and library classes through the files it has read. So the check runs in a
scratch workspace of its own: a copy of the package, beside MdePkg's .dec
and .inf files and the .dsc.inc files a .dsc may !include (links; MdePkg's
sources are not ours to check). Every finding in the package is listed,
path relative to the package, with a count by error code; any finding
fails the check.

Ecc runs from the BaseTools of --edk2 (default: the machine's default
release's tree, .edk2/<RELEASE>/edk2), on either release. Ecc refuses a
configuration option it does not know, and 2025.02's dropped
GeneralCheckNonAcsii: the configuration handed to it keeps only the options
that Ecc reads, and a check it no longer makes that the configuration turns
on is made here as 2022.11's Ecc made it (its finding, its error code).

Usage: run-ecc.py [--package DIR] [--edk2 DIR] [--work DIR]
                  [--config FILE] [--exceptions FILE]
"""

import argparse
import collections
import csv
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(HERE))
import edk2_releases  # noqa: E402

# Checks of the configuration that a release's Ecc may no longer make, made
# here as 2022.11's Ecc makes them: option -> (error code, message).
HELD_HERE = {"GeneralCheckNonAcsii": ("1008", "File has invalid Non-ACSII char")}


def mirror_metadata(src, dst):
    """Links every .dec and .inf under src into the same place under dst."""
    for dirpath, _, files in os.walk(src):
        for name in files:
            if os.path.splitext(name)[1].lower() in (".dec", ".inf", ".inc"):
                rel = os.path.relpath(os.path.join(dirpath, name), src)
                os.makedirs(os.path.dirname(os.path.join(dst, rel)), exist_ok=True)
                os.symlink(os.path.join(dirpath, name), os.path.join(dst, rel))


def known_options(edk2):
    """The configuration options the Ecc of edk2 reads (its Configuration.py's
    translation table), or None when it cannot be read."""
    path = os.path.join(edk2, "BaseTools", "Source", "Python", "Ecc", "Configuration.py")
    try:
        text = open(path, encoding="utf-8").read()
    except OSError:
        return None
    table = re.search(r"_ConfigFileToInternalTranslation\s*=\s*\{(.*?)\}", text, re.S)
    return set(re.findall(r'"(\w+)"\s*:', table.group(1))) if table else None


def ecc_config(config, edk2, out):
    """config as the Ecc of edk2 takes it, written to out: (the options
    left out, those of them turned on)."""
    known = known_options(edk2)
    dropped, on = [], []
    with open(config, encoding="utf-8") as src, open(out, "w", encoding="utf-8") as dst:
        for line in src:
            m = re.match(r"\s*(\w+)\s*=\s*(\S*)", line)
            if m and known is not None and m.group(1) not in known:
                dropped.append(m.group(1))
                if m.group(2) == "1":
                    on.append(m.group(1))
                dst.write("# %s (not an option of this Ecc)\n" % line.rstrip("\n"))
                continue
            dst.write(line)
    return dropped, on


def non_ascii(package_dir):
    """2022.11 Ecc's GeneralCheckNonAcsii over the package: every character
    past 126 in a .dec, .inf or .dsc (the files whose extension it matched)."""
    code, message = HELD_HERE["GeneralCheckNonAcsii"]
    findings = []
    for dirpath, _, files in os.walk(package_dir):
        for name in sorted(files):
            if os.path.splitext(name)[1].lower() not in (".dec", ".inf", ".dsc"):
                continue
            path = os.path.join(dirpath, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    for column, char in enumerate(line, 1):
                        if ord(char) > 126:
                            findings.append((os.path.relpath(path, package_dir), str(number), code, message,
                                             "File %s has Non-ASCII char at line %s column %s"
                                             % (path, number, column)))
    return findings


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
    parser.add_argument("--edk2", help="the EDK II tree whose Ecc runs (default: the default release's, %s)"
                        % edk2_releases.edk2_dir())
    parser.add_argument("--work", help="scratch directory (kept); a temporary one by default")
    parser.add_argument("--config", default=os.path.join(HERE, "config.ini"))
    parser.add_argument("--exceptions", default=os.path.join(HERE, "exception.xml"))
    args = parser.parse_args()

    package = os.path.realpath(args.package)
    edk2 = os.path.realpath(args.edk2 or edk2_releases.edk2_dir())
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
    config = os.path.join(work, "config.ini")
    _dropped, held = ecc_config(os.path.abspath(args.config), edk2, config)
    unknown = [o for o in held if o not in HELD_HERE]
    if unknown:
        sys.stderr.write("ecc: %s's Ecc does not know %s, which %s turns on, and nothing here makes that check\n"
                         % (edk2, ", ".join(unknown), args.config))
        return 2
    log_path = os.path.join(work, "ecc.log")
    with open(log_path, "w") as log:
        result = subprocess.run(
            ["/usr/bin/python3", os.path.join(HERE, "ecc-shim.py"), edk2,
             "-t", workspace, "-w", workspace, "-c", config,
             "-e", os.path.abspath(args.exceptions), "-r", report],
            cwd=work, env=env, stdout=log, stderr=subprocess.STDOUT, check=False)
    if result.returncode != 0 or not os.path.exists(report):
        with open(log_path) as log:
            sys.stderr.write(log.read()[-4000:])
        sys.stderr.write("ecc: Ecc did not complete (log: %s)\n" % log_path)
        return 2

    findings = read_report(report, os.path.join(workspace, name))
    if "GeneralCheckNonAcsii" in held:
        findings += non_ascii(os.path.join(workspace, name))
    for path, line, code, message, detail in sorted(findings, key=lambda f: (f[0], int(f[1] or 0), f[2])):
        print("%s(%s): [%s] %s %s" % (path, line, code, message, " ".join(detail.split())))
    counts = collections.Counter(f[2] for f in findings)
    messages = {f[2]: f[3] for f in findings}
    for code in sorted(counts, key=int):
        print("ecc: %5d  [%s] %s" % (counts[code], code, messages[code]))
    for option in held:
        print("ecc: %s made here (this Ecc no longer has it)" % option)
    print("ecc: %d finding(s) in %s (Ecc of %s)" % (len(findings), name, edk2))
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())

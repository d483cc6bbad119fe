#!/usr/bin/env python3
"""Compiles one package source as the host build does, with build settings
replaced, and checks that the compiler refuses it with the given static
assertion text, or accepts it.

  build-settings-test.py COMPILE_COMMANDS TARGET SOURCE
                         (--refused TEXT | --accepted) NAME=VALUE ...

The command is TARGET's from compile_commands.json, run with -fsyntax-only;
each NAME=VALUE replaces the build's value of setting NAME
(-DORLIX_HOST_BUILD_VALUE_NAME=VALUE).
"""
import argparse
import json
import shlex
import subprocess
import sys


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("database")
    ap.add_argument("target")
    ap.add_argument("source")
    group = ap.add_mutually_exclusive_group(required=True)
    group.add_argument("--refused", metavar="TEXT")
    group.add_argument("--accepted", action="store_true")
    ap.add_argument("settings", nargs="+")
    args = ap.parse_args()

    entries = [e for e in json.load(open(args.database))
               if e["file"] == args.source and "/%s.dir/" % args.target in e["command"]]
    if not entries:
        sys.exit("no compile command of %s for %s in %s" % (args.target, args.source, args.database))
    words = shlex.split(entries[0]["command"])
    command = []
    skip = False
    for w in words:
        if skip:
            skip = False
        elif w == "-o":
            skip = True
        elif w != "-c":
            command.append(w)
    command += ["-fsyntax-only"] + ["-DORLIX_HOST_BUILD_VALUE_" + s for s in args.settings]

    run = subprocess.run(command, cwd=entries[0]["directory"], capture_output=True, text=True)
    settings = " ".join(args.settings)
    if args.accepted:
        if run.returncode != 0:
            sys.exit("%s with %s was refused:\n%s" % (args.source, settings, run.stderr))
    elif run.returncode == 0:
        sys.exit("%s with %s was accepted; expected the refusal \"%s\"" % (args.source, settings, args.refused))
    elif args.refused not in run.stderr:
        sys.exit("%s with %s failed, but not with \"%s\":\n%s" % (args.source, settings, args.refused, run.stderr))
    print("%s with %s: %s" % (args.source, settings, "accepted" if args.accepted else "refused"))


if __name__ == "__main__":
    main()

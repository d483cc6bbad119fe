#!/usr/bin/env python3
"""Writes the compilation database clang-tidy reads: the host build's, with
one entry per source file.

The host build compiles each package source into two targets, plainly and
under the sanitizers, with the same code and the same warnings; clang-tidy
analyses every entry a database holds for the file it is given, so it would
check each source twice. The first entry of each source is kept.

  tidy-database.py COMPILE_COMMANDS OUTPUT
"""
import json
import os
import sys


def main():
    source, output = sys.argv[1:3]
    with open(source) as f:
        entries = json.load(f)
    seen = set()
    kept = []
    for entry in entries:
        path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        if path not in seen:
            seen.add(path)
            kept.append(entry)
    os.makedirs(os.path.dirname(output), exist_ok=True)
    with open(output + ".tmp", "w") as f:
        json.dump(kept, f, indent=1)
    os.replace(output + ".tmp", output)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""What the board prints of the package (orlix-board --facts) agrees with
the metadata: the protocol's GUID the header compiles in is the .dec's, and
the checksum rows are whole.

  facts_test.py BOARD EDK2_DIR     (scripts/ on PYTHONPATH)
"""
import subprocess
import sys

import edk2_metadata


def main():
    board, edk2 = sys.argv[1:3]
    facts = subprocess.run([board, "--facts"], check=True, stdout=subprocess.PIPE, text=True).stdout.splitlines()
    problems = []
    guid = edk2_metadata.Metadata(edk2).guid("gEfiOrlixCmosAccessProtocolGuid")
    if "protocol-guid " + guid not in facts:
        problems.append("the header's protocol GUID is not the .dec's %s: %s" % (guid, facts))
    rows = [line.split()[1:] for line in facts if line.startswith("checksum-row ")]
    if not rows or any(len(r) != 5 or r[1] not in ("sum", "twos-complement") for r in rows):
        problems.append("checksum rows are not BANK TYPE START END CHECKSUM: %s" % rows)
    for p in problems:
        print("- " + p)
    if problems:
        return 1
    print("board facts: protocol GUID %s, %d checksum rows" % (guid, len(rows)))
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""The session checks that tell one firmware's shell from another's: the
host bridge's PCIEXBAR against the base the driver was given
(SessionLog.check_pcie_window), and the details each shell prints of the
driver's image (SessionLog.check_image_details), each on a table of what a
shell prints, with the problem it must report or none.

  session_checks_test.py
"""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from session_log import PCIEXBAR_COMMANDS, SessionLog, inf_define  # noqa: E402

FILE_GUID = inf_define("FILE_GUID").upper()
PDB = "DEBUG/%s.dll" % inf_define("BASE_NAME")

# name: (PCIEXBAR low and high halves as the shell prints them, the base
# the driver was given, the problem reported or None)
WINDOWS = {
    "Debian 12's OVMF, 256 MB at 0xB0000000": ("0xB0000001", "0x00000000", 0xB0000000, None),
    "Debian 13's OVMF, 256 MB at 0xE0000000": ("0xE0000001", "0x00000000", 0xE0000000, None),
    "a driver given the other firmware's base": ("0xE0000001", "0x00000000", 0xB0000000,
                                                 "put the PCI Express window at 0xE0000000"),
    "a window the firmware left disabled": ("0xB0000000", "0x00000000", 0xB0000000, "does not enable a window"),
    "a 64 MB window: bits 27:26 are base": ("0xB4000005", "0x00000000", 0xB4000000, None),
    "a window above 4 GB": ("0x00000001", "0x00000001", 0x100000000, None),
    "a reserved length": ("0xB0000007", "0x00000000", 0xB0000000, "does not enable a window"),
}

NAME_LINE = ("ImageDevicePath(ECB7D98)   Fv(7CB8BDC9-F8EB-4F34-AAEA-3EE4AF6516A1)/FvFile(%s) LoadedImage(ECB82C0)"
             "   Name..........: OrlixCmosAccessDxe" % FILE_GUID)


def details(pdb_line):
    return [NAME_LINE, "Revision......: 0x00001000", "FilePath......: FvFile(%s)" % FILE_GUID, pdb_line,
            "ImageBase.....: F033000"]


# name: (the image's entry as the shell prints it, the PDB the image names,
# the problems reported)
IMAGES = {
    "2022.11's shell, an image with a PDB": (details("PdbFileName...: " + PDB), PDB, []),
    "2022.11's shell, an image without one": (details("PdbFileName...: <null string>"), None, []),
    "2025.02's shell, an image with a PDB": (details("PdbFileName...: " + PDB), PDB, []),
    "2025.02's shell, an image without one: the name line alone": ([NAME_LINE], None, []),
    "no details of an image that names a PDB": ([NAME_LINE], PDB, ["file path", "PDB"]),
    "another PDB": (details("PdbFileName...: DEBUG/Other.dll"), PDB, ["PDB"]),
    "a PDB the image does not name": (details("PdbFileName...: " + PDB), None, ["PDB"]),
    "another file path": ([l.replace("FilePath......: FvFile(%s)" % FILE_GUID, "FilePath......: \\Other.efi")
                           for l in details("PdbFileName...: " + PDB)], PDB, ["file path"]),
}


class SessionChecksTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory(prefix="orlix-checks-")
        cls.session = os.path.join(cls.dir.name, "window.txt")
        with open(cls.session, "w", encoding="utf-8") as f:
            f.write("".join("ok   %s\n" % c for c in PCIEXBAR_COMMANDS))

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def log(self, low="0xB0000001", high="0x00000000"):
        path = os.path.join(self.dir.name, "serial.log")
        with open(path, "w", encoding="ascii", newline="") as f:
            f.write("step 1: %s\r\n%s\r\nstep 2: %s\r\n%s\r\nsession: all steps passed\r\n"
                    % (PCIEXBAR_COMMANDS[0], low, PCIEXBAR_COMMANDS[1], high))
        return SessionLog(path, self.session)

    def test_pciexbar_against_the_driver_base(self):
        for name, (low, high, base, problem) in WINDOWS.items():
            with self.subTest(name):
                log = self.log(low, high)
                log.check_pcie_window(base)
                if problem is None:
                    self.assertEqual(log.problems, [])
                else:
                    self.assertEqual(len(log.problems), 1, log.problems)
                    self.assertIn(problem, log.problems[0])

    def test_image_details_each_shell_prints(self):
        for name, (lines, pdb, problems) in IMAGES.items():
            with self.subTest(name):
                log = self.log()
                log.check_image_details("2E", lines, FILE_GUID, pdb)
                self.assertEqual(len(log.problems), len(problems), log.problems)
                for found, want in zip(log.problems, problems):
                    self.assertIn(want, found)

    def test_a_step_after_a_line_the_terminal_cut_short(self):
        # As Debian 12's OVMF once sent it: the last line of a listing
        # filled the console's width, and the terminal's escape sequences
        # around the next line break came cut short.
        path = os.path.join(self.dir.name, "serial.log")
        with open(path, "wb") as f:
            f.write(b"step 1: %s\r\n\x1b[1m\x1b[37m\x1b[40mImageBase.....: E627000\x1b[\x1b\r\x1bB\x1b"
                    b"\x1b[0m\x1b[37m\x1b[40mstep 2: %s\r\n0x00000000\r\nsession: all steps passed\r\n"
                    % (PCIEXBAR_COMMANDS[0].encode(), PCIEXBAR_COMMANDS[1].encode()))
        log = SessionLog(path, self.session)
        self.assertEqual([c for c, _ in log.steps], list(PCIEXBAR_COMMANDS))
        self.assertEqual(log.steps[0][1], ["ImageBase.....: E627000"])
        self.assertEqual(log.problems, [])


if __name__ == "__main__":
    unittest.main()

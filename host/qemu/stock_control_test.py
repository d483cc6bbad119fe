#!/usr/bin/python3
"""The stock image's control catches each trace of the driver: a small log
of the control's three steps, as OVMF's shell prints them, passes
SessionLog.check_stock_control as it stands and, with one trace of the
driver planted in it, fails with that trace's problem and no other. The
shell session's checker runs the same check on its boot's log; this shows
the check would see the driver there.

  stock_control_test.py
"""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from session_log import CONTROL_COMMANDS, SessionLog, fill, inf_define, protocol_guid  # noqa: E402

GUID = protocol_guid()
FILE_GUID = inf_define("FILE_GUID").upper()
NAME = inf_define("BASE_NAME")
# Two of the stock image's loaded images, as its dh -v prints them.
IMAGES = """01: LoadedImage(FEB7608)   Name..........: DxeCore
  FilePath......: FvFile(D6A2CB7F-6A18-4E2F-B43B-9920A733700A)
05: ImageDevicePath(F092E98)   Fv(7CB8BDC9-F8EB-4F34-AAEA-3EE4AF6516A1)/FvFile(9B680FCE-AD6B-4F3A-B60B-F59899003443) \
LoadedImage(F092B40)   Name..........: DevicePathDxe
  FilePath......: FvFile(9B680FCE-AD6B-4F3A-B60B-F59899003443)
"""
LISTING = "Handle dump by protocol '%s'\n" % GUID
NOT_FOUND = "CmosTool: the CMOS access protocol is not installed (EFI_NOT_FOUND); is %s loaded?\n" % NAME
STOCK = ("step 1: %s\n" + LISTING + "step 2: %s\nHandle dump by protocol 'LoadedImage'\n" + IMAGES
         + "step 3: %s\n" + NOT_FOUND + "session: all steps passed\n") % tuple(fill(c) for c in CONTROL_COMMANDS)

# name: (what the stock log shows, what it shows instead, the problem reported)
PLANTED = {
    "a handle carries the protocol": (LISTING, LISTING + "30: %s\n" % GUID, "handles with the protocol"),
    "an image is named as the driver": ("DevicePathDxe", NAME, "an image named %s" % NAME),
    "an image comes from the driver's file": ("9B680FCE-AD6B-4F3A-B60B-F59899003443", FILE_GUID,
                                              "an image from FvFile(%s)" % FILE_GUID),
    "no image is listed": (IMAGES, "", "listed no loaded image"),
    "the tool finds the protocol": (NOT_FOUND, "bank 0 offset 0x20 = 0x00\n", "should print one complaint"),
    "the tool fails otherwise": ("(EFI_NOT_FOUND)", "(EFI_UNSUPPORTED)", "should print one complaint"),
}


class StockControlTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory(prefix="orlix-control-")
        cls.session = os.path.join(cls.dir.name, "control.txt")
        with open(cls.session, "w", encoding="utf-8") as f:
            f.write("ok   %s\nok   %s\nfail %s\n" % CONTROL_COMMANDS)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def problems(self, text):
        path = os.path.join(self.dir.name, "serial.log")
        with open(path, "w", encoding="ascii", newline="") as f:
            f.write(text.replace("\n", "\r\n"))
        log = SessionLog(path, self.session)
        log.check_stock_control()
        return log.problems

    def test_stock_log_passes(self):
        self.assertEqual(self.problems(STOCK), [])

    def test_each_trace_of_the_driver_is_reported(self):
        for name, (stock, planted, problem) in PLANTED.items():
            with self.subTest(name):
                self.assertIn(stock, STOCK)
                problems = self.problems(STOCK.replace(stock, planted))
                self.assertEqual(len(problems), 1, problems)
                self.assertIn(problem, problems[0])


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/python3
"""Signing comes after the last patch, and the tools hold that order: the
signer patches the settings it is given into the images and then signs
them, and refuses an image already signed or a setting no image takes
before it signs anything; the PCD patcher refuses a signed image. The key is
made for the test and dropped with it.

  sign_order_test.py REPO RELEASE/CELL

CELL (<TARGET>_<TOOLCHAIN>) of the EDK II release RELEASE: its images in
build/RELEASE/CELL, its build tree in build/RELEASE/workspace.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import pefile

REPO, CELL = sys.argv[1:3]
RELEASE, CELL_NAME = CELL.split("/")
SIGN = os.path.join(REPO, "scripts", "sign.py")
PATCH_PCD = os.path.join(REPO, "scripts", "patch-pcd.py")
SECURITY = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]

Q35_PCIE_BASE = 0xB0000000


def read(path):
    with open(path, "rb") as f:
        return f.read()


def run(*cmd):
    result = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return result.returncode, result.stdout


class SignOrderTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="orlix-sign-")
        cls.key = os.path.join(cls.root, "test.key")
        cls.cert = os.path.join(cls.root, "test.crt")
        code, out = run("openssl", "req", "-new", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256",
                        "-days", "1", "-subj", "/CN=Orlix signing test/", "-keyout", cls.key, "-out", cls.cert)
        assert code == 0, out
        # One signing run that the cases below look at.
        cls.signed = os.path.join(cls.root, "signed")
        cls.code, cls.out = run(sys.executable, SIGN, "--key", cls.key, "--cert", cls.cert, "--cell", CELL,
                                "--out", cls.signed, "--pcd", "PcdPciExpressBaseAddress=0x%X" % Q35_PCIE_BASE)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root)

    def sign(self, *args):
        out = tempfile.mkdtemp(dir=self.root)
        code, text = run(sys.executable, SIGN, "--key", self.key, "--cert", self.cert, "--cell", CELL,
                         "--out", out, *args)
        return code, text, os.listdir(out)

    def test_driver_and_tool_are_signed_with_the_patched_setting_under_the_signature(self):
        self.assertEqual(self.code, 0, self.out)
        for name in ("OrlixCmosAccessDxe", "CmosTool"):
            path = os.path.join(self.signed, name + ".efi")
            data = read(path)
            self.assertNotEqual(pefile.PE(data=data, fast_load=True).OPTIONAL_HEADER.DATA_DIRECTORY[SECURITY].Size, 0,
                                name)
            code, out = run("sbverify", "--cert", self.cert, path)
            self.assertEqual(code, 0, out)
        # The patcher's report names the offset; the signed bytes hold the value there.
        line = next(l for l in self.out.splitlines() if "OrlixCmosAccessDxe: PcdPciExpressBaseAddress:" in l)
        offset = int(line.rsplit(" ", 1)[1], 16)
        driver = read(os.path.join(self.signed, "OrlixCmosAccessDxe.efi"))
        self.assertEqual(struct.unpack_from("<I", driver, offset)[0], Q35_PCIE_BASE)

    def test_a_patch_after_signing_is_refused(self):
        self.assertEqual(self.code, 0, self.out)
        link_map = next(os.path.join(d, f) for d, _, fs in os.walk(os.path.join(
            REPO, "build", RELEASE, "workspace", "Build", "OrlixCmosAccessPkg", CELL_NAME)) for f in fs if f == "OrlixCmosAccessDxe.map")
        patched = os.path.join(self.root, "patched.efi")
        code, out = run(sys.executable, PATCH_PCD, os.path.join(self.signed, "OrlixCmosAccessDxe.efi"), patched,
                        "--map", link_map, "PcdDebugPrintErrorLevel=0x80000000")
        self.assertEqual(code, 1, out)
        self.assertIn("is signed", out)
        self.assertFalse(os.path.exists(patched))

    def test_refusals_leave_nothing_signed(self):
        self.assertEqual(self.code, 0, self.out)
        cases = {
            # A signature already there may cover a patch made after it.
            "signed input": (["--images", self.signed], "carries a signature already"),
            # A misspelt setting would otherwise sign unpatched images.
            "unknown setting": (["--pcd", "PcdPciExpressBase=0x%X" % Q35_PCIE_BASE],
                                "PcdPciExpressBase: a patchable PCD of none of the images"),
        }
        for case, (args, message) in cases.items():
            with self.subTest(case):
                code, out, left = self.sign(*args)
                self.assertEqual(code, 1, out)
                self.assertIn(message, out)
                self.assertEqual(left, [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

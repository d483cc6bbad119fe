#!/usr/bin/python3
"""The image check refuses what it is there to refuse. A cell is put
together from a built cell's images and link maps, with one thing changed
at a time: a link output that carries a C++ run time (a host object file
compiled with a vtable, type information, a start-up constructor and a
throw), an image whose subsystem is not its module's, a file that is no PE
image or an image cut short.

  check_images_test.py REPO DSC RELEASE/BUILT_CELL RUNTIME_OBJECT

BUILT_CELL (<TARGET>_<TOOLCHAIN>) of the EDK II release RELEASE: its images
in build/RELEASE/BUILT_CELL, its build tree in build/RELEASE/workspace.
"""
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

REPO, DSC, RELEASE_CELL, RUNTIME_OBJECT = sys.argv[1:5]
RELEASE, CELL = RELEASE_CELL.split("/")
BUILD = os.path.join(REPO, "build", RELEASE, "workspace", "Build", "OrlixCmosAccessPkg")
CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_images.py")
_spec = importlib.util.spec_from_file_location("check_images", CHECK)
check_images = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(check_images)
# name -> module directory under the package, as the check finds them.
MODULES = {name: module_dir for name, module_dir, _subsystem in check_images.dsc_modules(DSC)}


class CheckImagesTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="orlix-check-images-")
        self.build = os.path.join(self.root, "Build")
        self.images = os.path.join(self.root, "images")
        os.makedirs(os.path.join(self.images, CELL))
        for name, module_dir in MODULES.items():
            shutil.copy(os.path.join(REPO, "build", RELEASE, CELL, name + ".efi"), os.path.join(self.images, CELL))
            debug = os.path.join("X64", "OrlixCmosAccessPkg", module_dir, name, "DEBUG")
            os.makedirs(os.path.join(self.build, CELL, debug))
            for ext in (".dll", ".map"):
                shutil.copy(os.path.join(BUILD, CELL, debug, name + ext), os.path.join(self.build, CELL, debug))

    def tearDown(self):
        shutil.rmtree(self.root)

    def linked(self, name):
        return os.path.join(self.build, CELL, "X64", "OrlixCmosAccessPkg", MODULES[name], name, "DEBUG", name + ".dll")

    def image(self, name):
        return os.path.join(self.images, CELL, name + ".efi")

    def check(self):
        run = subprocess.run([sys.executable, CHECK, "--dsc", DSC,
                              "--build", self.build, "--images", self.images, CELL],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        return run.returncode, run.stdout

    def test_the_built_cell_passes(self):
        code, out = self.check()
        self.assertEqual(code, 0, out)

    def test_a_link_output_with_a_cxx_run_time_is_refused_for_each_part_of_it(self):
        shutil.copy(RUNTIME_OBJECT, self.linked("OrlixCmosAccessDxe"))
        code, out = self.check()
        self.assertNotEqual(code, 0, out)
        for what in ("section .init_array", "section .gcc_except_table", "section .eh_frame",
                     "symbol _ZTV6Square", "symbol _ZTI6Square", "symbol __cxa_throw",
                     "symbol __gxx_personality_v0"):
            self.assertIn("C++ run-time " + what, out)
        self.assertNotIn("CmosTool.dll", out)

    def test_an_image_with_another_modules_subsystem_is_refused(self):
        shutil.copy(self.image("CmosTool"), self.image("OrlixCmosAccessDxe"))
        code, out = self.check()
        self.assertNotEqual(code, 0, out)
        self.assertIn("OrlixCmosAccessDxe.efi: subsystem 10, not 11", out)

    def test_a_file_that_is_no_pe_image_or_one_cut_short_is_refused(self):
        whole = open(self.image("CmosTool"), "rb").read()
        cases = {
            "no PE image": (open(RUNTIME_OBJECT, "rb").read(), "not a PE image"),
            # The headers are there, the sections they describe are not.
            "cut short": (whole[:0x200], "not a whole PE image"),
        }
        for case, (data, message) in cases.items():
            with self.subTest(case):
                with open(self.image("CmosTool"), "wb") as f:
                    f.write(data)
                code, out = self.check()
                self.assertNotEqual(code, 0, out)
                self.assertIn("CmosTool: %s: %s" % (self.image("CmosTool"), message), out)

if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])

#!/usr/bin/python3
"""Check the images of built cells: each is a PE32+ x86-64 image with the
subsystem its module type gives, and its link output holds no C++ run time:
no constructor or destructor sections, no unwind or exception tables, no
vtables or type information, no __cxa_* or personality routines. The
modules are the given .dsc's components that are not libraries, each
with its .inf's BASE_NAME and MODULE_TYPE, as BaseTools reads them
(edk2_metadata.py).

What the link left is read where each tool chain leaves it: the sections
of the ELF the image was converted from (GCC5 or GCC, CLANGDWARF) or of the PE
lld-link wrote (CLANGPDB), the ELF's symbol table where the link kept one,
and the symbols (and, from lld-link, input sections) of the link map.

  check_images.py --dsc DSC --build BUILD_DIR --images IMAGES_DIR [--edk2 DIR] CELL [CELL ...]

BUILD_DIR is EDK II's build directory of that .dsc (Build/OrlixCmosAccessPkg
for the platform .dsc, Build/OrlixCmosAccessPkgTest for the test .dsc), CELL a <TARGET>_<TOOLCHAIN>
whose images lie in IMAGES_DIR/CELL.
"""
import argparse
import io
import os
import re
import sys

import pefile
from elftools.elf.elffile import ELFFile
from elftools.elf.sections import SymbolTableSection

# The map and metadata readers are the scripts' (scripts/ on PYTHONPATH).
import edk2_metadata
import linkmap

# The PE subsystem GenFw gives each module type.
SUBSYSTEMS = {
    "UEFI_APPLICATION": 10,  # EFI application
    "UEFI_DRIVER": 11,       # EFI boot service driver
    "DXE_DRIVER": 11,
    "DXE_RUNTIME_DRIVER": 12,  # EFI runtime driver
}

# Sections that only C++ run-time support (or its unwinding) puts in an image.
RUNTIME_SECTIONS = re.compile(r"^\.(init_array|fini_array|ctors|dtors|init|fini|eh_frame|eh_frame_hdr|gcc_except_table|tm_clone_table)(\..*)?$|^\.CRT(\$.*)?$")
# Symbols of the C++ run time: vtables, type information and names, guard
# and exit registration, personality routines, static initialisers.
RUNTIME_SYMBOLS = re.compile(
    r"^_ZT[VIST]|^_ZTh|^_ZTv|^__cxa_|^__gxx_personality|^__gcc_personality|^_Unwind_|^__dso_handle$|"
    r"^_GLOBAL__sub_[ID]_|^__cxx_global_var_init|^_ZSt9terminate|^\?\?_[7R]|^__CxxFrameHandler|^__std_terminate")


class Failure(Exception):
    pass


def pe(path, data):
    try:
        image = pefile.PE(data=data, fast_load=True)
    except pefile.PEFormatError as e:
        raise Failure("%s: not a PE image (%s)" % (path, e.value))
    # pefile reads on past what it cannot make sense of (a section table or
    # sections cut short, an entry point outside them), with a warning.
    if image.get_warnings():
        raise Failure("%s: not a whole PE image (%s)" % (path, "; ".join(image.get_warnings())))
    return image


def elf_sections_and_symbols(path, data):
    """(name, size) of the ELF file's sections and the names in its symbol
    tables."""
    try:
        elf = ELFFile(io.BytesIO(data))
        sections = [(s.name, s["sh_size"]) for s in linkmap.elf_sections(elf)]
        symbols = [sym.name for t in linkmap.elf_sections(elf) if isinstance(t, SymbolTableSection)
                   for sym in t.iter_symbols() if sym.name]
    except Exception as e:  # pyelftools raises several kinds on a bad file
        raise Failure("%s: %s" % (path, e))
    return sections, symbols


def dsc_modules(dsc_path, edk2=None):
    """(BASE_NAME, the .inf's directory from the package root, subsystem)
    of every component of the .dsc that is not a library."""
    package = os.path.dirname(os.path.dirname(os.path.abspath(dsc_path)))
    try:
        found = edk2_metadata.Metadata(edk2, package).dsc_modules(dsc_path)
    except edk2_metadata.Failure as e:
        raise Failure(str(e))
    modules = []
    for name, module_dir, module_type in found:
        if module_type not in SUBSYSTEMS:
            raise Failure("%s: module type %s has no subsystem known here" % (name, module_type))
        modules.append((name, module_dir, SUBSYSTEMS[module_type]))
    return modules


def check_module(build_dir, images_dir, cell, name, module_dir, subsystem):
    problems = []
    image_path = os.path.join(images_dir, cell, name + ".efi")
    try:
        image = open(image_path, "rb").read()
    except OSError as e:
        return ["%s: %s" % (image_path, e.strerror)]
    header = pe(image_path, image)
    if header.FILE_HEADER.Machine != pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]:
        problems.append("%s: machine 0x%04x, not x86-64" % (image_path, header.FILE_HEADER.Machine))
    if header.OPTIONAL_HEADER.Magic != pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS:
        problems.append("%s: optional header magic 0x%x, not PE32+" % (image_path, header.OPTIONAL_HEADER.Magic))
    elif header.OPTIONAL_HEADER.Subsystem != subsystem:
        problems.append("%s: subsystem %s, not %d" % (image_path, header.OPTIONAL_HEADER.Subsystem, subsystem))

    debug = os.path.join(build_dir, cell, "X64", "OrlixCmosAccessPkg", module_dir, name, "DEBUG")
    linked_path = os.path.join(debug, name + ".dll")
    try:
        linked = open(linked_path, "rb").read()
    except OSError as e:
        return problems + ["%s: %s (the link output)" % (linked_path, e.strerror)]
    # A release link may strip the ELF's symbol table; the map keeps them.
    map_path = os.path.join(debug, name + ".map")
    if not os.path.exists(map_path):
        return problems + ["%s: missing (the map of %s)" % (map_path, linked_path)]
    symbols, inputs = linkmap.names_and_inputs(map_path)
    if linked[:4] == b"\x7fELF":
        sections, elf_symbols = elf_sections_and_symbols(linked_path, linked)
        symbols += elf_symbols
    else:
        sections = [(s.Name.rstrip(b"\0").decode("ascii", "replace"), max(s.Misc_VirtualSize, s.SizeOfRawData))
                    for s in pe(linked_path, linked).sections]
    if not symbols:
        problems.append("%s: no symbols to check" % linked_path)
    for section, size in sections:
        if RUNTIME_SECTIONS.match(section) and size > 0:
            problems.append("%s: C++ run-time section %s (%d bytes)" % (linked_path, section, size))
    for section in sorted(set(inputs)):
        if RUNTIME_SECTIONS.match(section.split("$")[0]) or section.startswith(".CRT"):
            problems.append("%s: input section %s linked in" % (linked_path, section))
    for symbol in sorted(set(symbols)):
        if RUNTIME_SYMBOLS.search(symbol):
            problems.append("%s: C++ run-time symbol %s" % (linked_path, symbol))
    return problems


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--dsc", required=True, help="the package's .dsc whose modules are checked")
    ap.add_argument("--build", required=True, help="EDK II's build directory of that .dsc")
    ap.add_argument("--images", required=True, help="directory holding one directory of images per cell")
    ap.add_argument("--edk2", help="the EDK II tree whose BaseTools read the .dsc (default: the default release's)")
    ap.add_argument("cells", nargs="+")
    args = ap.parse_args()
    try:
        modules = dsc_modules(args.dsc, args.edk2)
    except (Failure, OSError) as e:
        sys.stderr.write("check-images: %s\n" % e)
        return 1
    problems = []
    for cell in args.cells:
        for name, module_dir, subsystem in modules:
            try:
                problems += check_module(args.build, args.images, cell, name, module_dir, subsystem)
            except (Failure, ValueError, IndexError) as e:
                problems.append("%s %s: %s" % (cell, name, e))
    if problems:
        sys.stderr.write("check-images: %d problem(s):\n" % len(problems))
        for p in problems:
            sys.stderr.write("- %s\n" % p)
        return 1
    print("check-images: %d cells, %d images: PE32+ x86-64, subsystems as built, no C++ run time"
          % (len(args.cells), len(args.cells) * len(modules)))
    return 0


if __name__ == "__main__":
    sys.exit(main())

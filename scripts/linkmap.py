#!/usr/bin/python3
"""Where a link put a module's symbols, from the map the EDK II build leaves
beside an image: GNU ld's (GCC5, GCC), lld's (CLANGDWARF) and lld-link's
(CLANGPDB). The scripts' one reader of link maps; run as a command it
prints one "NAME SECTION ADDRESS SIZE" line per symbol (those named, else
all), addresses relative to the image base, and exits with status 3
("no map: ...") for a module without a map it knows (none, or another
linker's).

  linkmap.py MAP [NAME ...]

Data and functions sit in input sections of their own (.data.<name>, ...),
so a symbol's place and size are its input section's.

lld-link writes the image itself, so its map's addresses are the image's.
GNU ld and lld write an ELF file (the .dll beside the map) that GenFw
converts, laying its sections out anew; lld's layout is not the image's. An
address is moved to where GenFw put the ELF section that holds it, which
takes the image's section table (the .efi beside the map, or the one given).
"""
import os
import re
import sys

import pefile
from elftools.common.exceptions import ELFError
from elftools.elf.constants import SH_FLAGS
from elftools.elf.elffile import ELFFile
from elftools.elf.sections import Section

NO_MAP = 3  # exit status: the module has no map a reader here knows

GNU_LD, LLD, LLD_LINK = "GNU ld", "lld", "lld-link"

# The input sections that hold a symbol each.
SECTIONS = (".text", ".data", ".bss", ".rodata")


def elf_sections(elf):
    """Every section of an ELFFile, in order. The .dynamic of an image linked
    for GenFw names no string table (the link discards .dynstr), which
    pyelftools from 0.30 on refuses to read as a dynamic section; such a
    section comes as a plain one, its header and data whole."""
    for index in range(elf.num_sections()):
        try:
            yield elf.get_section(index)
        except ELFError:
            header = elf._get_section_header(index)  # pylint: disable=protected-access
            yield Section(header, elf._get_section_name(header), elf)  # pylint: disable=protected-access


class NoMap(Exception):
    pass


class Unreadable(Exception):
    """The map is known but what lies beside it (the ELF link output, the
    image) cannot be read as it must be."""


def read_text(map_path):
    try:
        with open(map_path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError as e:
        raise NoMap("cannot read %s (%s)" % (map_path, e.strerror))


def linker(text):
    """Which linker wrote the map's text, or None."""
    first = text.split("\n", 1)[0].split()
    if first[:4] == ["VMA", "LMA", "Size", "Align"]:
        return LLD
    if first[:3] == ["Address", "Size", "Align"]:
        return LLD_LINK
    if "\nLinker script and memory map" in text:
        return GNU_LD
    return None


def _gnu_ld(text):
    # What comes before the memory map (discarded input sections, at address
    # 0) is no symbol's place.
    lines = text[text.find("\nLinker script and memory map"):].splitlines()
    # " .bss.gBS  0x...20f0  0x8 file", or with a long name the address and
    # size on the next line.
    head = re.compile(r"^ (\.(?:%s))\.(\S+)(.*)$" % "|".join(s[1:] for s in SECTIONS))
    numbers = re.compile(r"^\s+(0x[0-9a-fA-F]+)\s+(0x[0-9a-fA-F]+)")
    found = {}
    for i, line in enumerate(lines):
        m = head.match(line)
        if not m:
            continue
        section, name, rest = m.groups()
        nums = numbers.match(rest) or numbers.match(lines[i + 1] if i + 1 < len(lines) else "")
        if nums and name not in found:
            found[name] = (section, int(nums.group(1), 16), int(nums.group(2), 16))
    return found


def _lld(text, size_field):
    # lld: "VMA LMA Size Align Out In Symbol", lld-link: "Address Size Align
    # Out In Symbol"; each input section "FILE:(.data.<name>)" (lld-link:
    # "FILE:(.data$<name>)") on a line with its address and size.
    head = re.compile(r":\((\.(?:%s))[.$]([^)\s]+)\)$" % "|".join(s[1:] for s in SECTIONS))
    found = {}
    for line in text.splitlines()[1:]:
        m = head.search(line)
        fields = line.split()
        if m and len(fields) > size_field and m.group(2) not in found:
            found[m.group(2)] = (m.group(1), int(fields[0], 16), int(fields[size_field], 16))
    return found


def link_symbols(map_path):
    """(linker, {name: (section, link address, size)}) of a module's map.

    Raises NoMap when the file is missing or no reader here knows it."""
    text = read_text(map_path)
    kind = linker(text)
    if kind == GNU_LD:
        return kind, _gnu_ld(text)
    if kind == LLD:
        return kind, _lld(text, 2)
    if kind == LLD_LINK:
        return kind, _lld(text, 1)
    raise NoMap("%s is a link map of no linker known here" % map_path)


def elf_output(map_path):
    """The ELF link output beside the map, or None (lld-link wrote a PE)."""
    path = os.path.splitext(map_path)[0] + ".dll"
    try:
        with open(path, "rb") as f:
            if f.read(4) != b"\x7fELF":
                return None
    except OSError:
        return None
    return path


def genfw_layout(elf_path, image):
    """Where GenFw put each allocated section of the ELF file:
    [(link address, size, image address)]. GenFw places the code and
    read-only sections one after another from the start of the image's
    .text, then the writable ones (lld's .dynamic among them) from the start
    of its .data, each at its own alignment."""
    starts = {s.Name.rstrip(b"\0").decode("ascii", "replace"): s.VirtualAddress for s in image.sections}
    if ".text" not in starts:
        raise Unreadable("the image has no .text section")
    with open(elf_path, "rb") as f:
        try:
            headers = [(s.name, s["sh_flags"], s["sh_addr"], s["sh_size"], s["sh_addralign"])
                       for s in elf_sections(ELFFile(f))]
        except Exception as e:  # pyelftools raises several kinds on a bad file
            raise Unreadable("%s: %s" % (elf_path, e))
    layout = []
    for kind, at in (("text", starts[".text"]), ("data", starts.get(".data"))):
        for name, flags, address, size, align in headers:
            if not flags & SH_FLAGS.SHF_ALLOC or name == ".hii":
                continue
            writable = flags & (SH_FLAGS.SHF_WRITE | SH_FLAGS.SHF_EXECINSTR) == SH_FLAGS.SHF_WRITE
            if writable != (kind == "data"):
                continue
            if at is None:
                raise Unreadable("the image has no .data section for the ELF's %s" % name)
            if align > 1:
                at = (at + align - 1) & ~(align - 1)
            layout.append((address, size, at))
            at += size
    return layout


def read_image(path):
    try:
        return pefile.PE(path, fast_load=True)
    except OSError as e:
        raise Unreadable("cannot read %s (%s)" % (path, e.strerror))
    except pefile.PEFormatError as e:
        raise Unreadable("%s is not a PE image (%s)" % (path, e.value))


def image_symbols(map_path, image=None):
    """{name: (section, image address, size)} of a module's map: moved by
    GenFw's layout when an ELF link output lies beside the map (those in no
    section GenFw kept are left out). image is the module's pefile.PE, by
    default the .efi beside the map."""
    _kind, symbols = link_symbols(map_path)
    elf = elf_output(map_path)
    if elf is None:
        return symbols
    if image is None:
        image = read_image(os.path.splitext(map_path)[0] + ".efi")
    layout = genfw_layout(elf, image)
    moved = {}
    for name, (section, address, size) in symbols.items():
        for start, length, placed in layout:
            if start <= address and address + size <= start + length:
                moved[name] = (section, placed + (address - start), size)
                break
    return moved


HEX = re.compile(r"^(0x)?[0-9a-fA-F]+$")


def names_and_inputs(map_path):
    """Every name a map holds, the linker's and the libraries' included,
    wherever it lies, and every input section it names: GNU ld, lld and
    lld-link each put a symbol on a line of its own after its numbers
    (address, or addresses, size and alignment); lld and lld-link name an
    input section as FILE:(SECTION). GNU ld's list of discarded sections
    comes before its memory map and is skipped."""
    symbols, inputs = [], []
    text = read_text(map_path)
    at = text.find("Linker script and memory map")
    for line in (text[at:] if at >= 0 else text).splitlines():
        fields = line.split()
        if len(fields) < 2 or not all(HEX.match(f) for f in fields[:-1]):
            continue
        m = re.search(r":\((\S+)\)$", fields[-1])
        if m:
            inputs.append(m.group(1))
        elif re.match(r"^[A-Za-z_?$@][^\s=():]*$", fields[-1]):
            symbols.append(fields[-1])
    return symbols, inputs


def print_symbols(map_path, names):
    """The command: NAME SECTION ADDRESS SIZE lines, the exit status."""
    try:
        symbols = image_symbols(map_path)
    except NoMap as e:
        sys.stderr.write("no map: %s\n" % e)
        return NO_MAP
    except Unreadable as e:
        sys.stderr.write("linkmap: %s\n" % e)
        return 1
    for name in names or sorted(symbols):
        if name in symbols:
            section, address, size = symbols[name]
            print("%s %s 0x%x 0x%x" % (name, section, address, size))
    return 0


if __name__ == "__main__":
    if len(sys.argv) < 2 or sys.argv[1].startswith("-"):
        sys.stderr.write(__doc__)
        sys.exit(2)
    sys.exit(print_symbols(sys.argv[1], sys.argv[2:]))

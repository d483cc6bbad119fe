"""The headers of what an EDK II build leaves for a module: the PE32+ image
(GenFw's or lld-link's) and the ELF file GNU ld and lld link before GenFw
converts it. The scripts' one reader of both; each raises FormatError for a
file that is not what it reads (a cut-short file raises struct.error).
"""
import collections
import struct

IMAGE_FILE_MACHINE_AMD64 = 0x8664
PE32_PLUS_MAGIC = 0x20B

SHT_SYMTAB = 2
SHF_WRITE, SHF_ALLOC, SHF_EXECINSTR = 1, 2, 4


class FormatError(Exception):
    pass


PeSection = collections.namedtuple("PeSection", "name virtual_size address raw_size raw_pointer")
# subsystem is None for an image that is not PE32+. certificate_table is
# the (file offset, size) of the attribute certificates an Authenticode
# signature adds, (0, 0) for an image that carries none.
PeHeader = collections.namedtuple("PeHeader", "machine magic subsystem file_alignment sections certificate_table")

# The data directory's entry for the attribute certificate table.
IMAGE_DIRECTORY_ENTRY_SECURITY = 4


def pe_header(data):
    """The COFF and optional header fields and the section table of a PE
    image."""
    if data[:2] != b"MZ":
        raise FormatError("no MZ header")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise FormatError("no PE signature")
    machine, count = struct.unpack_from("<HH", data, pe + 4)
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    # FileAlignment and Subsystem sit at the same offsets in PE32 and PE32+.
    file_alignment = struct.unpack_from("<I", data, optional + 36)[0]
    subsystem = struct.unpack_from("<H", data, optional + 68)[0] if magic == PE32_PLUS_MAGIC else None
    # The data directory follows its entry count, which sits 16 bytes further
    # on in PE32+ (the 64-bit stack and heap sizes).
    count_at = optional + (108 if magic == PE32_PLUS_MAGIC else 92)
    directories = struct.unpack_from("<I", data, count_at)[0]
    certificate_table = (0, 0)
    if directories > IMAGE_DIRECTORY_ENTRY_SECURITY:
        certificate_table = struct.unpack_from("<II", data, count_at + 4 + 8 * IMAGE_DIRECTORY_ENTRY_SECURITY)
    table = optional + optional_size
    sections = []
    for i in range(count):
        base = table + 40 * i
        name = data[base:base + 8].rstrip(b"\0").decode("ascii", "replace")
        sections.append(PeSection(name, *struct.unpack_from("<IIII", data, base + 8)))
    return PeHeader(machine, magic, subsystem, file_alignment, sections, tuple(certificate_table))


ElfSection = collections.namedtuple("ElfSection", "name kind flags address offset size link info align entsize")


def is_elf(data):
    return data[:4] == b"\x7fELF"


def _cstr(data, offset):
    return data[offset:data.index(b"\0", offset)].decode("ascii", "replace")


def elf_sections(data):
    """The section headers of a 64-bit little-endian ELF file, named."""
    if not is_elf(data) or data[4] != 2 or data[5] != 1:
        raise FormatError("not a 64-bit little-endian ELF file")
    shoff = struct.unpack_from("<Q", data, 0x28)[0]
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    raw = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize) for i in range(shnum)]
    names = raw[shstrndx][4]
    return [ElfSection(_cstr(data, names + h[0]), *h[1:]) for h in raw]


ElfSymbol = collections.namedtuple("ElfSymbol", "name kind defined value size")
STT_FUNC = 2
SHN_UNDEF = 0


def elf_symbol_table(data, sections):
    """The entries of the ELF file's symbol tables (SHT_SYMTAB): name, type
    (STT_...), whether the file defines it, value and size."""
    symbols = []
    for section in sections:
        if section.kind != SHT_SYMTAB or section.entsize == 0:
            continue
        names = sections[section.link].offset
        for at in range(section.offset, section.offset + section.size, section.entsize):
            name, info, _other, shndx, value, size = struct.unpack_from("<IBBHQQ", data, at)
            symbols.append(ElfSymbol(_cstr(data, names + name), info & 0xF, shndx != SHN_UNDEF, value, size))
    return symbols


def elf_symbols(data, sections):
    """The names in the ELF file's symbol tables, the empty name left out."""
    return [s.name for s in elf_symbol_table(data, sections) if s.name]

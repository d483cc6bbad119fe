#!/usr/bin/python3
"""Per-function code sizes of a built module, read from its link output.

GCC5 (GCC on 2025.02) and CLANGDWARF link an ELF image first: the sizes are those of its
function symbols (the .debug file beside the .dll keeps the symbol table
that the .dll may have lost). CLANGPDB links with lld-link, whose map gives
each function its own input section; the sizes are those sections', as the
package's link map reader (linkmap.py) gives them. The image
size is that of the module's .efi.

  function-sizes.py [-r RELEASE] [-t TARGET] [-c TOOLCHAIN] [-m MODULE] [NAME ...]
  function-sizes.py ... --max-image BYTES --max NAME=BYTES [--max ...]

With NAME arguments only those functions are printed. With --max-image or
--max the listed limits are checked, and the exit status is 1 when one is
exceeded or a limited function is missing. The cell is RELEASE's (an EDK II
release, default the machine's, scripts/release.sh), built in
build/RELEASE/workspace; TOOLCHAIN defaults to the release's GCC tag (GCC5
on 2022.11, GCC on 2025.02). An image holds nothing of the
checkout's path, so the limits hold wherever it was built.
"""
import argparse
import glob
import os
import re
import subprocess
import sys

from elftools.elf.elffile import ELFFile
from elftools.elf.sections import SymbolTableSection

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import edk2_releases  # noqa: E402
import linkmap  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGE = "OrlixCmosAccessPkg"


def fail(msg):
    sys.stderr.write("function-sizes: %s\n" % msg)
    sys.exit(2)


def short_name(name):
    """CmosMapRead for 'CmosMapRead(CMOS_MAP const*, ...)' and for
    '(anonymous namespace)::Foo(...)' the bare Foo; clone suffixes stay."""
    name = re.sub(r"\(anonymous namespace\)::", "", name)
    for i, ch in enumerate(name):
        if ch == "(" and i > 0:
            return name[:i]
    return name


def module_dir(workspace, target, toolchain, module):
    base = os.path.join(workspace, "Build", PACKAGE, "%s_%s" % (target, toolchain), "X64")
    hits = glob.glob(os.path.join(base, PACKAGE, "**", module, "DEBUG"), recursive=True)
    if not hits:
        fail("no build output of %s under %s (build the cell first)" % (module, base))
    return hits[0]


def demangled_sizes(raw):
    """Short name -> size for mangled name -> size; clones and overloads of
    one name add up."""
    names = list(raw)
    demangled = subprocess.run(["c++filt"], input="\n".join(names), check=True,
                               capture_output=True, text=True).stdout.splitlines()
    sizes = {}
    for mangled, plain in zip(names, demangled):
        sizes[short_name(plain)] = sizes.get(short_name(plain), 0) + raw[mangled]
    return sizes


def elf_functions(path):
    """Mangled name -> size of the functions an ELF file defines, from its
    symbol table (none when it has lost it)."""
    functions = {}
    with open(path, "rb") as f:
        try:
            for table in linkmap.elf_sections(ELFFile(f)):
                if table["sh_type"] != "SHT_SYMTAB" or not isinstance(table, SymbolTableSection):
                    continue
                for symbol in table.iter_symbols():
                    if (symbol["st_info"]["type"] == "STT_FUNC" and symbol["st_shndx"] != "SHN_UNDEF"
                            and symbol["st_size"]):
                        functions[symbol.name] = symbol["st_size"]
        except Exception as e:  # pyelftools raises several kinds on a bad file
            fail("%s: %s" % (path, e))
    return functions


def map_sizes(path):
    """Function sizes from a link map, through the package's one map reader:
    every function has an input section of its own, and the reader gives
    each one's section and size."""
    try:
        symbols = linkmap.image_symbols(path)
    except (linkmap.NoMap, linkmap.Unreadable) as e:
        fail("%s: %s" % (path, e))
    return demangled_sizes({name: size for name, (section, _address, size) in symbols.items()
                            if section == ".text" and size})


def function_sizes(directory, module):
    stem = os.path.join(directory, module)
    # The link output says which: lld-link (CLANGPDB) writes a PE .dll.
    if linkmap.elf_output(stem + ".map") is None:
        if not os.path.exists(stem + ".map"):
            fail("%s.map missing: the PE link wrote no map" % stem)
        return map_sizes(stem + ".map")
    for candidate in (stem + ".debug", stem + ".dll"):
        functions = elf_functions(candidate) if os.path.exists(candidate) else {}
        if functions:
            return demangled_sizes(functions)
    fail("no function symbols in %s.debug or %s.dll" % (stem, stem))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("-t", "--target", default="DEBUG")
    ap.add_argument("-r", "--release", help="the EDK II release (default: the machine's)")
    ap.add_argument("-c", "--toolchain", help="default: the release's GCC tag")
    ap.add_argument("-m", "--module", default="OrlixCmosAccessDxe")
    ap.add_argument("--workspace", help="default: build/RELEASE/workspace")
    ap.add_argument("--dir", help="the module's build output directory (default: found in the workspace)")
    ap.add_argument("--max-image", type=int, help="limit of the .efi's size in bytes")
    ap.add_argument("--max", action="append", default=[], metavar="NAME=BYTES",
                    help="limit of one function's size")
    ap.add_argument("names", nargs="*", help="functions to print (default: all)")
    args = ap.parse_args()
    release = args.release or edk2_releases.default_release()
    if release not in edk2_releases.releases():
        fail("EDK II %s is not a supported release (%s)" % (release, ", ".join(edk2_releases.releases())))
    if not args.toolchain:
        args.toolchain = edk2_releases.gcc_tag(release)
    if not args.workspace:
        args.workspace = os.path.join(ROOT, "build", release, "workspace")

    directory = args.dir or module_dir(args.workspace, args.target, args.toolchain, args.module)
    image = os.path.join(directory, args.module + ".efi")
    if not os.path.exists(image):
        fail("%s missing" % image)
    sizes = function_sizes(directory, args.module)
    image_size = os.path.getsize(image)

    limits = {}
    for item in args.max:
        name, _, value = item.partition("=")
        if not value.isdigit():
            fail("--max %s: expected NAME=BYTES" % item)
        limits[name] = int(value)

    line = "%s %s_%s %s.efi: %d bytes" % (release, args.target, args.toolchain, args.module, image_size)
    if args.max_image is not None:
        line += " (limit %d)" % args.max_image
    print(line)
    shown = args.names or list(limits) or sorted(sizes, key=lambda n: (-sizes[n], n))
    for name in shown:
        size = sizes.get(name)
        limit = " (limit %d)" % limits[name] if name in limits else ""
        print("  %6s  %s%s" % ("-" if size is None else size, name, limit))
    if not args.names and not limits:
        print("  %6d  (all functions)" % sum(sizes.values()))

    failures = []
    if args.max_image is not None:
        if image_size > args.max_image:
            failures.append("image is %d bytes, limit %d" % (image_size, args.max_image))
    for name, limit in limits.items():
        if name not in sizes:
            failures.append("%s: no such function in the link output" % name)
        elif sizes[name] > limit:
            failures.append("%s is %d bytes, limit %d" % (name, sizes[name], limit))
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Checks the package's metadata (.dsc, .dec, .inf) as EDK II's build reads it.

  - every .inf in the package is a component of its platform .dsc
    (Platform/<package>.dsc), but those under Test/: each of them is a
    component of a test .dsc (Test/*.dsc) and of no other .dsc;
  - every library class, PCD, protocol, PPI and GUID a module uses, and the
    class a library instance provides, is declared in a .dec the module lists;
  - every library binding of each .dsc names an instance that provides the
    class it is bound for, for the module types it is bound for;
  - no GUID of the package equals one of MdePkg's (MdePkg.dec and MdePkg's
    modules' FILE_GUIDs) or another of the package's own;
  - every .inf states its VALID_ARCHITECTURES, those of the .dsc that builds
    it among them.

The files are read with BaseTools' own parsers (edk2_metadata.py), each .dsc once per build
target it lists, so that its !if arms are taken as the build takes them.
Each finding is printed as 'file(line): text', the file relative to the
package; any finding fails the check.

The .dsc is read with the GCC5 tag, which 2022.11 and 2025.02 both define
(2025.02 deprecates it for GCC, to the same effect on the metadata).

Usage: check-package.py [--package DIR] [--edk2 DIR]
"""

import argparse
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import edk2_metadata  # noqa: E402
import edk2_releases  # noqa: E402

ARCH = edk2_metadata.ARCH
VALID_ARCHITECTURES = re.compile(r"^\s*#\s*VALID_ARCHITECTURES\s*=\s*(\S.*?)\s*$", re.MULTILINE)


class Findings:
    """Findings, each once, in the order found."""

    def __init__(self, package):
        self.package = package
        self.items = []

    def add(self, path, line, text):
        where = os.path.relpath(str(path), self.package)
        item = "%s(%s): %s" % (where, line, text)
        if item not in self.items:
            self.items.append(item)


def load_basetools(edk2):
    edk2_metadata.load_basetools(edk2)
    global GlobalData, mws, GuidStructureStringToGuidString, DataClass
    import Common.GlobalData as GlobalData
    from Common.MultipleWorkspace import MultipleWorkspace as mws
    from Common.Misc import GuidStructureStringToGuidString
    import CommonDataClass.DataClass as DataClass


def open_workspace(edk2, package, target):
    """A fresh reader of BaseTools' build objects for one build target."""
    return edk2_metadata.Metadata(edk2, package, target)


def guid_of(value):
    """A GUID in registry form, upper case, from a .dec C structure or registry text."""
    value = value.strip()
    if value.startswith("{"):
        value = GuidStructureStringToGuidString(value)
    return value.upper()


def package_guid(dec):
    # DecBuildData's GUID property is shadowed by a second PackageName (its
    # body returns the GUID); the header it reads holds both.
    dec._GetHeaderInfo()
    return dec._Guid


def raw(module, model):
    return module._RawData[model, ARCH, module._Platform]


def check_module_uses(module, findings):
    """What the module uses is declared in a .dec it lists."""
    packages = module.Packages
    declared_classes = {c for p in packages for c in p.LibraryClasses}
    declared_pcds = {(space, name) for p in packages for (name, space, _) in p.Pcds}
    declared = {
        DataClass.MODEL_EFI_PROTOCOL: ("protocol", {c for p in packages for c in p.Protocols}),
        DataClass.MODEL_EFI_PPI: ("PPI", {c for p in packages for c in p.Ppis}),
        DataClass.MODEL_EFI_GUID: ("GUID", {c for p in packages for c in p.Guids}),
    }
    names = ", ".join(os.path.basename(str(p.MetaFile)) for p in packages)

    for record in raw(module, DataClass.MODEL_EFI_LIBRARY_CLASS):
        if record[0] not in declared_classes:
            findings.add(module.MetaFile, record[-1],
                         "library class %s is declared in none of its packages (%s)" % (record[0], names))
    for provided in module.LibraryClass:
        if provided.LibraryClass not in declared_classes:
            findings.add(module.MetaFile, 1, "provides library class %s, declared in none of its packages (%s)"
                         % (provided.LibraryClass, names))
    # An .inf's [Pcd] and [PcdEx] sections, which leave the access type to
    # the platform, are read as the dynamic models, which the list of PCD
    # types (the .dsc's) leaves out.
    for model in set(DataClass.MODEL_PCD_TYPE_LIST + [DataClass.MODEL_PCD_DYNAMIC, DataClass.MODEL_PCD_DYNAMIC_EX]):
        for record in raw(module, model):
            space, name, line = record[0], record[1], record[-1]
            if (space, name) not in declared_pcds:
                findings.add(module.MetaFile, line, "PCD %s.%s is declared in none of its packages (%s)"
                             % (space, name, names))
            if space not in declared[DataClass.MODEL_EFI_GUID][1]:
                findings.add(module.MetaFile, line, "token space %s of PCD %s is declared in none of its packages (%s)"
                             % (space, name, names))
    for model, (kind, known) in declared.items():
        for record in raw(module, model):
            if record[0] not in known:
                findings.add(module.MetaFile, record[-1], "%s %s is declared in none of its packages (%s)"
                             % (kind, record[0], names))


def check_bindings(dsc, db, findings):
    """Each library binding names an instance of the class, for the bound module types."""
    records = list(dsc._RawData[DataClass.MODEL_EFI_LIBRARY_CLASS, ARCH, None, -1])
    for component in dsc._RawData[DataClass.MODEL_META_DATA_COMPONENT, ARCH]:
        records += dsc._RawData[DataClass.MODEL_EFI_LIBRARY_CLASS, ARCH, None, component[5]]
    for record in records:
        library_class, instance_path, module_type, line = record[0], record[1], record[4], record[-1]
        if library_class in ("", "NULL"):
            continue
        instance = db.build_object(mws.join(GlobalData.gWorkspace, instance_path))
        provided = {c.LibraryClass: c.SupModList for c in instance.LibraryClass}
        if library_class not in provided:
            findings.add(dsc.MetaFile, line, "%s is bound to %s, which provides %s" % (
                library_class, instance_path, ", ".join(sorted(provided)) or "no library class"))
        elif module_type not in ("COMMON", "") and provided[library_class] and module_type not in provided[library_class]:
            findings.add(dsc.MetaFile, line, "%s is bound to %s for %s modules, which it does not support (%s)" % (
                library_class, instance_path, module_type, " ".join(provided[library_class])))


def package_guids(dec, dscs, modules):
    """(GUID, file, line, what) of every GUID the package defines."""
    guids = [(guid_of(package_guid(dec)), dec.MetaFile, 1, "PACKAGE_GUID of %s" % dec.MetaFile.BaseName)]
    guids += [(guid_of(dsc.Guid), dsc.MetaFile, 1, "PLATFORM_GUID of %s" % dsc.PlatformName) for dsc in dscs]
    for kind, table in (("GUID", dec.Guids), ("protocol", dec.Protocols), ("PPI", dec.Ppis)):
        for name, value in table.items():
            guids.append((guid_of(value), dec.MetaFile, 1, "%s %s" % (kind, name)))
    for module in modules:
        guids.append((guid_of(module.Guid), module.MetaFile, 1, "FILE_GUID of %s" % module.BaseName))
    return guids


def mdepkg_guids(edk2, db):
    """{GUID: what} of MdePkg's package, declarations and modules."""
    mdepkg = os.path.join(edk2, "MdePkg")
    dec = db.build_object(os.path.join(mdepkg, "MdePkg.dec"))
    guids = {guid_of(package_guid(dec)): "MdePkg's PACKAGE_GUID"}
    for kind, table in (("GUID", dec.Guids), ("protocol", dec.Protocols), ("PPI", dec.Ppis)):
        for name, value in table.items():
            guids.setdefault(guid_of(value), "MdePkg's %s %s" % (kind, name))
    file_guid = re.compile(r"^\s*FILE_GUID\s*=\s*([0-9A-Fa-f-]{36})\s*$", re.MULTILINE)
    for dirpath, _, files in os.walk(mdepkg):
        for name in files:
            if name.lower().endswith(".inf"):
                with open(os.path.join(dirpath, name), encoding="utf-8", errors="replace") as inf:
                    for guid in file_guid.findall(inf.read()):
                        rel = os.path.relpath(os.path.join(dirpath, name), edk2)
                        guids.setdefault(guid.upper(), "FILE_GUID of %s" % rel)
    return guids


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--package", default=os.path.join(ROOT, "OrlixCmosAccessPkg"))
    parser.add_argument("--edk2", help="the EDK II tree whose BaseTools and MdePkg are read "
                        "(default: the default release's, .edk2/<RELEASE>/edk2)")
    args = parser.parse_args()
    package = os.path.realpath(args.package)
    edk2 = os.path.realpath(args.edk2 or edk2_releases.edk2_dir())
    load_basetools(edk2)
    from Common.BuildToolError import FatalError
    try:
        return check(package, edk2)
    except FatalError:
        # BaseTools has said what it could not read, and where.
        sys.stderr.write("check-package: BaseTools could not read the metadata\n")
        return 2


def check(package, edk2):
    findings = Findings(package)

    decs = [f for f in os.listdir(package) if f.lower().endswith(".dec")]
    dscs = sorted(os.path.join(d, f) for d, _, fs in os.walk(package) for f in fs if f.lower().endswith(".dsc"))
    infs = sorted(os.path.join(d, f) for d, _, fs in os.walk(package) for f in fs if f.lower().endswith(".inf"))
    if len(decs) != 1:
        sys.stderr.write("check-package: %s needs one .dec at its top, has %d\n" % (package, len(decs)))
        return 2

    name = os.path.splitext(decs[0])[0]
    if os.path.basename(package) != name:
        sys.stderr.write("check-package: the package's directory is not named %s\n" % name)
        return 2
    platform = os.path.join(package, "Platform", name + ".dsc")
    if platform not in dscs:
        sys.stderr.write("check-package: %s has no platform .dsc, Platform/%s.dsc\n" % (package, name))
        return 2
    test_dir = os.path.join(package, "Test") + os.sep

    # .dsc -> the .inf files it builds, for any of its build targets.
    components = {}
    built_by = {}
    for path in dscs:
        db = open_workspace(edk2, package, "DEBUG")
        targets = db.build_object(path).BuildTargets or ["DEBUG"]
        components[path] = set()
        for target in targets:
            db = open_workspace(edk2, package, target)
            dsc = db.build_object(path)
            modules = [db.build_object(inf) for inf in infs]
            components[path] |= {os.path.normpath(str(p)) for p in dsc.Modules}
            for module in modules:
                check_module_uses(module, findings)
            check_bindings(dsc, db, findings)
        for inf in components[path]:
            built_by.setdefault(inf, dsc)

    def rel(path):
        return os.path.relpath(path, package)

    for inf in infs:
        owners = [path for path in dscs if os.path.normpath(inf) in components[path]]
        if inf.startswith(test_dir):
            if not any(path.startswith(test_dir) for path in owners):
                findings.add(inf, 1, "is not a component of a test .dsc (Test/*.dsc)")
            for path in owners:
                if not path.startswith(test_dir):
                    findings.add(inf, 1, "is a test module, yet a component of %s" % rel(path))
        elif platform not in owners:
            findings.add(inf, 1, "is not a component of %s" % rel(platform))
        with open(inf, encoding="utf-8", errors="replace") as text:
            stated = VALID_ARCHITECTURES.search(text.read())
        if not stated:
            findings.add(inf, 1, "states no VALID_ARCHITECTURES")
        elif os.path.normpath(inf) in built_by:
            dsc = built_by[os.path.normpath(inf)]
            missing = [a for a in dsc.SupArchList if a not in stated.group(1).split()]
            if missing:
                findings.add(inf, 1, "VALID_ARCHITECTURES leaves out %s, which %s builds"
                             % (" ".join(missing), rel(str(dsc.MetaFile))))

    dec = db.build_object(os.path.join(package, decs[0]))
    ours = package_guids(dec, [db.build_object(path) for path in dscs], modules)
    theirs = mdepkg_guids(edk2, db)
    first = {}
    for guid, path, line, what in ours:
        if guid in theirs:
            findings.add(path, line, "%s %s is %s" % (what, guid, theirs[guid]))
        if guid in first and first[guid] != what:
            findings.add(path, line, "%s %s is also %s" % (what, guid, first[guid]))
        first.setdefault(guid, what)

    for item in findings.items:
        print(item)
    print("check-package: %d finding(s) in %s" % (len(findings.items), name))
    return 1 if findings.items else 0


if __name__ == "__main__":
    sys.exit(main())

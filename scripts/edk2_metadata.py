"""The package's EDK II metadata (.dec, .dsc, .inf) as BaseTools reads it.

One reader for every script and check that needs what the metadata says
(the scripts beside it import it; the host's checks run with scripts/ on
PYTHONPATH). It loads BaseTools' Python from a release's tree
(.edk2/<RELEASE>/edk2, scripts/edk2_releases.py) and opens the files
through its workspace database, so that sections, macros and !if arms are
taken as EDK II's build takes them; the comment lines above a .dec's PCD
(its @Prompt) are read from the line BaseTools gives it. The .dsc is read for one build target (DEBUG
unless named) with the GCC5 tag, which 2022.11 and 2025.02 both define.

  Metadata(edk2=None, package=None, target="DEBUG")
    .workspace_database()   BaseTools' database, opened once for the target
    .build_object(path)     BaseTools' build object of any .dec, .dsc or .inf
    .dec(path=None)         BaseTools' build object of a .dec (the package's)
    .dsc(path=None)         ... of a .dsc (the package's platform .dsc, Platform/<package>.dsc)
    .inf(path)              ... of an .inf
    .dec_pcds(path=None)    {name: (type, default, comment lines)}
    .dsc_pcds(path=None)    {name: (value, patchable)}
    .dsc_modules(path=None) [(BASE_NAME, .inf directory from the package, MODULE_TYPE)]
                            of the components that are not libraries
    .guid(name, path=None)  a protocol, PPI or GUID of a .dec, registry form
    .inf_define(path, name) BASE_NAME, FILE_GUID, VERSION_STRING or MODULE_TYPE
"""
import os
import sys

import edk2_releases

ROOT = edk2_releases.ROOT
PACKAGE = os.path.join(ROOT, "OrlixCmosAccessPkg")
ARCH = "X64"
TOOL_CHAIN_TAG = "GCC5"


class Failure(Exception):
    pass


def load_basetools(edk2):
    """BaseTools' Python of the tree EDK2, imported once (a second tree is refused)."""
    python = os.path.join(os.path.realpath(edk2), "BaseTools", "Source", "Python")
    loaded = getattr(load_basetools, "python", None)
    if loaded is not None:
        if loaded != python:
            raise Failure("BaseTools of %s is loaded already, not of %s" % (loaded, python))
        return
    if not os.path.isdir(python):
        raise Failure("%s holds no BaseTools Python (run scripts/setup.sh)" % edk2)
    sys.path.insert(0, python)
    import Common.EdkLogger as EdkLogger
    EdkLogger.Initialize()
    EdkLogger.SetLevel(EdkLogger.QUIET)
    load_basetools.python = python


class Metadata:
    """The metadata of the package (PACKAGE), with MdePkg from EDK2."""

    def __init__(self, edk2=None, package=None, target="DEBUG"):
        self.edk2 = os.path.realpath(edk2 or edk2_releases.edk2_dir())
        self.package = os.path.realpath(package or PACKAGE)
        self.target = target
        load_basetools(self.edk2)
        self._db = None

    def workspace_database(self):
        """BaseTools' database for the build target; the package's parent is
        a workspace root of its own, as PACKAGES_PATH makes it."""
        if self._db is None:
            import Common.GlobalData as GlobalData
            from Common.MultipleWorkspace import MultipleWorkspace as mws
            from Workspace.WorkspaceDatabase import WorkspaceDatabase
            workspace = os.path.dirname(self.package)
            GlobalData.gWorkspace = workspace
            GlobalData.gGlobalDefines = {"WORKSPACE": workspace, "TARGET": self.target, "ARCH": ARCH,
                                         "TOOL_CHAIN_TAG": TOOL_CHAIN_TAG, "FAMILY": "GCC"}
            GlobalData.gCommandLineDefines = {}
            mws.setWs(workspace, os.pathsep.join([workspace, self.edk2]))
            self._db = WorkspaceDatabase()
        return self._db

    def build_object(self, path):
        import Common.GlobalData as GlobalData
        from Common.Misc import PathClass
        db = self.workspace_database()
        if not os.path.isfile(path):
            raise Failure("%s: no such file" % path)
        return db.BuildObject[PathClass(os.path.realpath(path), GlobalData.gWorkspace), ARCH, self.target,
                              TOOL_CHAIN_TAG]

    def dec(self, path=None):
        return self.build_object(path or os.path.join(self.package, os.path.basename(self.package) + ".dec"))

    def dsc(self, path=None):
        return self.build_object(path or os.path.join(self.package, "Platform", os.path.basename(self.package) + ".dsc"))

    def inf(self, path):
        return self.build_object(path)

    def _records(self, meta, models):
        import CommonDataClass.DataClass as DataClass
        for model in models:
            yield model, meta._RawData[getattr(DataClass, model), ARCH]

    def dec_pcds(self, path=None):
        """{name: (type, default, [comment lines above it])} of every PCD the .dec declares."""
        dec = self.dec(path)
        pcds = {}
        for _model, records in self._records(dec, ("MODEL_PCD_FIXED_AT_BUILD", "MODEL_PCD_PATCHABLE_IN_MODULE",
                                                   "MODEL_PCD_FEATURE_FLAG", "MODEL_PCD_DYNAMIC",
                                                   "MODEL_PCD_DYNAMIC_EX")):
            for record in records:
                _space, name, setting, line = record[0], record[1], record[2], record[-1]
                default, kind, _token = [f.strip() for f in setting.rsplit("|", 2)]
                pcds.setdefault(name, (kind, default, self._comments(dec, line)))
        return pcds

    @staticmethod
    def _comments(meta, line):
        """The comment lines right above LINE of a metadata file."""
        with open(str(meta.MetaFile), encoding="utf-8") as f:
            lines = f.read().splitlines()
        out = []
        for text in reversed(lines[:line - 1]):
            if not text.strip().startswith("#"):
                break
            out.insert(0, text.strip())
        return out

    def dsc_pcds(self, path=None):
        """{name: (value, patchable)} of every PCD the .dsc sets for the target."""
        pcds = {}
        for model, records in self._records(self.dsc(path), ("MODEL_PCD_FIXED_AT_BUILD",
                                                             "MODEL_PCD_PATCHABLE_IN_MODULE",
                                                             "MODEL_PCD_FEATURE_FLAG")):
            for record in records:
                value = record[2].split("|")[0].strip()
                pcds[record[1]] = (value, model == "MODEL_PCD_PATCHABLE_IN_MODULE")
        return pcds

    def dsc_modules(self, path=None):
        """(BASE_NAME, the .inf's directory from the package root, MODULE_TYPE)
        of every component of the .dsc that is not a library."""
        dsc = self.dsc(path)
        modules = []
        for component in dsc.Modules:
            inf = os.path.realpath(str(component))
            if not inf.startswith(self.package + os.sep):
                raise Failure("%s: component %s is not in this package" % (dsc.MetaFile, component))
            module = self.inf(inf)
            if module.LibraryClass:
                continue
            modules.append((module.BaseName, os.path.relpath(os.path.dirname(inf), self.package), module.ModuleType))
        if not modules:
            raise Failure("%s names no module that is not a library" % dsc.MetaFile)
        return modules

    def guid(self, name, path=None):
        """A protocol, PPI or GUID the .dec declares, in registry form, upper case."""
        from Common.Misc import GuidStructureStringToGuidString
        dec = self.dec(path)
        for table in (dec.Protocols, dec.Ppis, dec.Guids):
            if name in table:
                value = table[name].strip()
                return (GuidStructureStringToGuidString(value) if value.startswith("{") else value).upper()
        raise Failure("%s declares no %s" % (dec.MetaFile, name))

    def inf_define(self, path, name):
        """One of an .inf's [Defines]: BASE_NAME, FILE_GUID, VERSION_STRING, MODULE_TYPE."""
        module = self.inf(path)
        value = {"BASE_NAME": module.BaseName, "FILE_GUID": module.Guid, "VERSION_STRING": module.Version,
                 "MODULE_TYPE": module.ModuleType}.get(name)
        if not value:
            raise Failure("%s: no %s" % (path, name))
        return value

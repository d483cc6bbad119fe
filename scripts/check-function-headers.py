#!/usr/bin/python3
"""Function headers of the package's C++ sources, on clang's own parse.

Ecc checks function headers in C; the package's functions are C++, which it
cannot parse. This check reads each .cpp of the package through libclang,
with the flags the host build compiles it with (compile_commands.json), and
holds every function that another unit can call (external linkage: what
EDK II, a consumer or another source of the module calls) to the rule Ecc
holds C to:

  - a doxygen header (/** ... **/) right before the function, at its
    definition or at a declaration (the header a caller includes);
  - an @param for each parameter, by the parameter's name, and none for a
    parameter the function does not have.

Helpers of one source (anonymous namespace, static) are not held to it:
their comments say why, briefly. Each finding is printed as
'file(line): text', relative to the package; any finding fails the check.

Usage: check-function-headers.py --compile-commands DIR [--package DIR]
                                 [--as DIR]
  --as DIR  check the copy of the package in DIR, with the flags of the
            package the build compiled (a scratch copy with a planted fault).
"""

import argparse
import os
import re
import shlex
import sys

import clang.cindex as cindex

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FUNCTIONS = {cindex.CursorKind.FUNCTION_DECL, cindex.CursorKind.CXX_METHOD, cindex.CursorKind.CONSTRUCTOR,
             cindex.CursorKind.DESTRUCTOR, cindex.CursorKind.FUNCTION_TEMPLATE}
SCOPES = {cindex.CursorKind.NAMESPACE, cindex.CursorKind.LINKAGE_SPEC, cindex.CursorKind.UNEXPOSED_DECL,
          cindex.CursorKind.STRUCT_DECL, cindex.CursorKind.CLASS_DECL}
PARAM = re.compile(r"@param(?:\[[^\]]*\])?\s+(\S+)")


def compile_arguments(entry, source):
    """The entry's compiler arguments, for libclang: no compiler, output or source."""
    words = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    arguments, skip = [], False
    for word in words[1:]:
        if skip:
            skip = False
        elif word == "-o":
            skip = True
        elif word != "-c" and os.path.realpath(os.path.join(entry["directory"], word)) != source:
            arguments.append(word)
    return arguments


def under(path, directory):
    return os.path.commonpath([os.path.realpath(path), directory]) == directory


def documented_params(comment):
    return PARAM.findall(comment)


def check_function(cursor, findings, where):
    comment = cursor.raw_comment or ""
    name = cursor.spelling
    if not comment.startswith("/**"):
        findings.add(where, "%s has no doxygen function header" % name)
        return
    params = [p.spelling for p in cursor.get_arguments()]
    if cursor.kind == cindex.CursorKind.FUNCTION_TEMPLATE:
        # libclang gives a function template's parameters only as its children.
        params = [c.spelling for c in cursor.get_children() if c.kind == cindex.CursorKind.PARM_DECL]
    if cursor.type.kind == cindex.TypeKind.FUNCTIONPROTO and cursor.type.is_function_variadic():
        params.append("...")
    documented = documented_params(comment)
    for param in params:
        if param and param not in documented:
            findings.add(where, "%s's header has no @param for %s" % (name, param))
    for param in documented:
        if param not in params:
            findings.add(where, "%s's header documents @param %s, which it does not take" % (name, param))


class Findings:
    def __init__(self, package):
        self.package = package
        self.items = []

    def add(self, where, text):
        path, line = where
        item = "%s(%d): %s" % (os.path.relpath(path, self.package), line, text)
        if item not in self.items:
            self.items.append(item)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--compile-commands", required=True, help="directory of compile_commands.json")
    parser.add_argument("--package", default=os.path.join(ROOT, "OrlixCmosAccessPkg"))
    parser.add_argument("--as", dest="copy", help="a copy of the package to check in its place")
    args = parser.parse_args()

    built = os.path.realpath(args.package)
    package = os.path.realpath(args.copy) if args.copy else built
    database = cindex.CompilationDatabase.fromDirectory(args.compile_commands)
    entries = {}
    for command in database.getAllCompileCommands():
        source = os.path.realpath(os.path.join(command.directory, command.filename))
        entries.setdefault(source, {"directory": command.directory, "arguments": list(command.arguments)})

    sources = sorted(os.path.join(d, f) for d, _, fs in os.walk(package) for f in fs if f.endswith(".cpp"))
    findings = Findings(package)
    seen = set()
    index = cindex.Index.create()
    for source in sources:
        built_source = os.path.join(built, os.path.relpath(source, package))
        entry = entries.get(built_source)
        if entry is None:
            findings.add((source, 1), "is compiled by no host build target (compile_commands.json)")
            continue
        # A copy is compiled as the package is, its own files in place of the package's.
        arguments = [a.replace(built, package) for a in compile_arguments(entry, built_source)]
        os.chdir(entry["directory"])
        unit = index.parse(source, args=arguments)
        errors = [d for d in unit.diagnostics if d.severity >= cindex.Diagnostic.Error]
        if errors:
            findings.add((source, 1), "does not parse: %s" % errors[0].spelling)
            continue

        def walk(cursor):
            for child in cursor.get_children():
                location = child.location
                in_package = location.file is not None and under(location.file.name, package)
                if in_package and child.kind in FUNCTIONS and child.is_definition():
                    where = (os.path.realpath(location.file.name), location.line)
                    if where not in seen and child.linkage == cindex.LinkageKind.EXTERNAL:
                        seen.add(where)
                        check_function(child, findings, where)
                if child.kind in SCOPES and (in_package or child.kind != cindex.CursorKind.STRUCT_DECL):
                    walk(child)

        walk(unit.cursor)

    for item in findings.items:
        print(item)
    print("check-function-headers: %d finding(s) in %d source(s)" % (len(findings.items), len(sources)))
    return 1 if findings.items else 0


if __name__ == "__main__":
    sys.exit(main())

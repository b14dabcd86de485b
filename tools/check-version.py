#!/usr/bin/env python3
"""Fails when a file that states the product's version by hand states another one.

The sources and the resource script take the version from the header CMake makes from the
project's version, and the manual page is made from its template; the installer's INF is
copied as it is into the Windows package, so it keeps the version as text, and this check
holds it to the project's.

    tools/check-version.py VERSION [repository]
"""
import os
import re
import sys

# The file, and the lines in it that carry the version (each must match at least once).
STATED = [
    ("driver/vintrels.inf", [r"^DriverVer\s*=\s*[0-9/]+,{v}\.\d+\s*$",
                             r'"DisplayVersion",\s*0,\s*"{v}"']),
]
# No file the generated header serves may write the version itself.
GENERATED = ["ui/vintrels.rc", "driver/codec_info.cpp", "cli/commands/command_main.cpp",
             "packaging/vintrels.1.in"]


def main():
    version = sys.argv[1]
    root = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "..")
    problems = []
    for path, patterns in STATED:
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for pattern in patterns:
            if not re.search(pattern.format(v=re.escape(version)), text, re.M):
                problems.append(f"{path}: no line like {pattern.format(v=version)!r}")
    digits = re.escape(version)
    commas = re.escape(version.replace(".", ","))
    for path in GENERATED:
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        if re.search(digits, text) or re.search(commas, text):
            problems.append(f"{path}: writes the version {version} itself; take it from "
                            f"product_version.h")
    for problem in problems:
        print(problem)
    print(f"version {version}: " + ("stated alike everywhere" if not problems
                                    else f"{len(problems)} problems"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

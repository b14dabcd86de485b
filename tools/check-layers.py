#!/usr/bin/env python3
"""Fails when a folder includes a folder above it.

The folders are layers, bottom first; a file may include files of its own layer and of the
layers below. Folders on one rank (encode/, decode/ and settings/) do not include each other. A file
belongs to the longest folder of the list that holds it (cli/files before cli); sub-folders
not listed (platform/linux, encode/x86) belong to their parent's layer. The tests of a layer
(TEST_AREAS) include nothing above the layer they test. The tool (cli/) reaches the codec only
through the library's header: of the layers below its own it includes only TOOL_REACHES.

    tools/check-layers.py [repository]
"""
import os
import re
import sys

# Rank, then the folders on it.
LAYERS = [
    ["platform"],
    ["huffman"],
    ["format"],
    ["encode", "decode", "settings"],
    ["codec"],
    ["ui"],
    ["driver", "api"],
    ["cli/base"],
    ["cli/files"],
    ["cli/session"],
    ["cli/commands"],
    ["cli"],
]
# The test folders and the layer each tests (tests/core: the kernels and what they build on).
TEST_AREAS = {
    "tests/platform": "platform",
    "tests/core": "decode",
    "tests/settings": "settings",
    "tests/codec": "codec",
    "tests/ui": "ui",
    "tests/driver": "driver",
    "tests/api": "api",
    "tests/cli": "cli",
}
# What the tool includes beside its own layers: no coding, so that every frame it codes goes
# through the library.
TOOL_REACHES = {"platform", "format", "settings"}
RANK = {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}
SOURCES = (".h", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def layer_of(path):
    """The listed folder that holds `path` (a path relative to the repository), or None."""
    parts = path.split("/")[:-1]
    while parts:
        folder = "/".join(parts)
        if folder in RANK:
            return folder
        parts.pop()
    return None


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    root = os.path.abspath(root)
    tops = sorted({folder.split("/")[0] for folder in RANK}) + sorted(TEST_AREAS)
    problems = []
    files = 0
    for top in tops:
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if not name.endswith(SOURCES):
                    continue
                full = os.path.join(folder, name)
                path = os.path.relpath(full, root).replace(os.sep, "/")
                tested = next((layer for area, layer in TEST_AREAS.items()
                               if path.startswith(area + "/")), None)
                own = tested or layer_of(path)
                if own is None:
                    problems.append(f"{path}: in no layer (add its folder to LAYERS)")
                    continue
                files += 1
                with open(full, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for line, target in ((text.count("\n", 0, m.start()) + 1, m.group(1))
                                     for m in INCLUDE.finditer(text)):
                    other = layer_of(target)
                    if other is None or other == own:
                        continue
                    if tested and RANK[other] > RANK[own]:
                        problems.append(f"{path}:{line}: a test of {own}/ includes {target}, "
                                        f"which is above it")
                    elif not tested and RANK[other] >= RANK[own]:
                        problems.append(f"{path}:{line}: {own}/ includes {target}, "
                                        f"which is not below it")
                    elif (not tested and own.startswith("cli") and not other.startswith("cli")
                          and other not in TOOL_REACHES):
                        problems.append(f"{path}:{line}: the tool includes {target}: it reaches "
                                        f"the codec only through the library")
    for problem in problems:
        print(problem)
    print(f"{files} files in {len(RANK)} layers: "
          + ("no folder includes one above it" if not problems else f"{len(problems)} problems"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Fails on an include that runs against the layer order of the tree.

Product code of a folder may include only its own folder and the folders
below it (the table below, written from the layout in the README). Test code
(*_test.cc, *_qtest.cc, *fixture*.h and *test_support*.h files, a folder's
fixtures/ subfolder, and the
folders tests/, bench/, fuzz/, hosts/) may also include the stand-ins (sim/)
and tests/. Prints every offending include as FILE:LINE: and exits 1 if there
is one.

    python3 scripts/check_layers.py [ROOT]
"""
import os
import re
import sys

PLATFORM = ["platform/base", "platform/net", "platform/http", "platform/com", "platform/ui"]

# folder -> the folders its product code may include besides itself.
ALLOWED = {
    "platform/base": [],
    "platform/net": ["platform/base"],
    "platform/http": ["platform/base", "platform/net"],
    "platform/com": ["platform/base"],
    "platform/ui": ["platform/base"],
    "platform/tools": PLATFORM,
    "protocol": PLATFORM,
    "session": PLATFORM + ["protocol"],
    "features": PLATFORM + ["protocol", "session"],
    "automation": PLATFORM + ["protocol", "session", "features", "vonaril"],
    "capclient": PLATFORM,
    "addressclient": PLATFORM,
    "updater": PLATFORM,
    "registrar": PLATFORM,
    "sim": PLATFORM + ["protocol", "sim"],
}
FREE = ("tests", "bench", "fuzz", "hosts", "examples")  # drive the deliverables as hosts do
TEST_ONLY = ["sim", "tests"]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path):
    """The table's folder a file belongs to (longest match), or None."""
    best = None
    for folder in ALLOWED:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def is_test_code(path):
    name = os.path.basename(path)
    return (name.endswith("_test.cc") or name.endswith("_qtest.cc") or "fixture" in name
            or "test_support" in name or "/testdata/" in path or "/fixtures/" in path)


def target_folder(include):
    parts = include.split("/")
    if len(parts) < 2:
        return None  # a file beside the includer
    if parts[0] == "platform" and len(parts) > 2:
        return "/".join(parts[:2])
    return parts[0]


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    root = os.path.abspath(root)
    bad = []
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root)
        dirnames[:] = [d for d in dirnames if not d.startswith(".") and d != "build"]
        if rel_dir.split(os.sep)[0] in FREE:
            continue
        for name in filenames:
            if not name.endswith((".h", ".cc", ".def")):
                continue
            rel = os.path.normpath(os.path.join(rel_dir, name))
            own = layer_of(rel)
            if own is None:
                continue
            allowed = set(ALLOWED[own]) | {own}
            if own.startswith("sim"):
                allowed.add("sim")
            if is_test_code(rel):
                allowed |= set(TEST_ONLY)
            with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    folder = target_folder(m.group(1))
                    if folder is None or folder not in ALLOWED and folder not in FREE + ("vonaril",):
                        continue
                    if folder in allowed or (folder.startswith("sim") and "sim" in allowed):
                        continue
                    bad.append(f"{rel}:{number}: {own} includes {m.group(1)}")
    for b in bad:
        print(b)
    if bad:
        print(f"{len(bad)} include(s) against the layer order", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

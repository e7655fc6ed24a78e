#!/usr/bin/env python3
"""Every text and every named resource of a resource script, with the files
it includes, is defined once.

The resource compiler takes a second definition silently, so one program's
texts or dialogs would replace another's in the shared language library.
Usage: unique_ids.py SCRIPT.rc
"""
import os
import re
import sys


def entries(path, seen_files):
    path = os.path.normpath(path)
    if path in seen_files:
        return
    seen_files.add(path)
    in_table = False
    with open(path, encoding="latin-1") as f:
        for number, line in enumerate(f, 1):
            inc = re.match(r'\s*#include\s+"([^"]+)"', line)
            if inc:
                target = os.path.join(os.path.dirname(path), inc.group(1))
                if target.endswith(".rc") and os.path.exists(target):
                    yield from entries(target, seen_files)
                continue
            if re.match(r"\s*STRINGTABLE\b", line):
                in_table = True
                continue
            if in_table and re.match(r"\s*END\b", line):
                in_table = False
                continue
            if in_table:
                m = re.match(r"\s*(\d+)\s*,", line)
                if m:
                    yield f"text {m.group(1)}", f"{os.path.basename(path)}:{number}"
                continue
            # A resource statement at the start of a line: NAME TYPE ...
            m = re.match(r"([A-Za-z_][A-Za-z0-9_]*|\d+)\s+(DIALOG|DIALOGEX|MENU|MENUEX|ACCELERATORS|"
                         r"BITMAP|ICON|CURSOR|RCDATA)\b", line)
            if m:
                yield f"{m.group(2).replace('EX', '')} {m.group(1).upper()}", f"{os.path.basename(path)}:{number}"


def main():
    where = {}
    clashes = []
    for key, place in entries(sys.argv[1], set()):
        if key in where:
            clashes.append(f"{key}: {where[key]} and {place}")
        else:
            where[key] = place
    for c in clashes:
        print(c)
    print(f"{len(where)} texts and resources, {len(clashes)} defined twice")
    return 1 if clashes else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Every text of a resource script, with the files it includes, has one id.

The resource compiler takes a second definition of an id silently, so one
program's texts would replace another's in the shared language library.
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
                    yield int(m.group(1)), f"{os.path.basename(path)}:{number}"


def main():
    where = {}
    clashes = []
    for text_id, place in entries(sys.argv[1], set()):
        if text_id in where:
            clashes.append(f"text {text_id}: {where[text_id]} and {place}")
        else:
            where[text_id] = place
    for c in clashes:
        print(c)
    print(f"{len(where)} texts, {len(clashes)} defined twice")
    return 1 if clashes else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks that each library's sources include only the libraries it may use.

Dependencies point one way: base at the bottom, the store (blobstore, vault) and the language
(kelmo, brask) above it, then what writes vaults (ingest) and the host binding (kiv) on top. The
vault writer that tests build their vaults with lives in ingest, so a library's tests may include
more than the library itself; the rule applies to `<lib>/src`. brask's own stage folders are
checked by brask/tests/layering_test.py. Run with the repository root as the first argument (or
from anywhere inside the checkout).
"""

import os
import re
import sys

ALLOWED = {
    "base": set(),
    "blobstore": {"base"},
    "vault": {"base", "blobstore"},
    "kelmo": {"base"},
    "brask": {"base", "kelmo"},
    "ingest": {"base", "blobstore", "vault"},
    "kiv": {"base", "blobstore", "vault", "kelmo", "brask", "ingest"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]*"', re.M)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    problems = []
    for lib, allowed in sorted(ALLOWED.items()):
        src = os.path.join(root, lib, "src")
        for dirpath, _, files in os.walk(src):
            for name in sorted(files):
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8") as fh:
                    text = fh.read()
                for used in INCLUDE.findall(text):
                    if used != lib and used in ALLOWED and used not in allowed:
                        rel = os.path.relpath(path, root)
                        problems.append(f"{rel}: includes {used}/ ({lib} may use {sorted(allowed) or 'nothing of ours'})")
    for p in problems:
        print(p)
    print(f"{len(problems)} layering problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

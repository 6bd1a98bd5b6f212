#!/usr/bin/env python3
"""Checks that each stage folder of brask/src includes only the folders it may use.

The stages of the language form a pipeline: values at the bottom, then the syntax, the function
catalog, the parser and the evaluator, with macro expansion on top, since it runs the evaluator
while parsing. A folder may include its own files and those of the folders named in ALLOWED; the
libraries below brask (base, kelmo) are open to every stage that the engineering guide lets use
them. Run with the repository root as the first argument (or from anywhere inside the checkout).
"""

import os
import re
import sys

ALLOWED = {
    "value": {"value"},
    "syntax": {"syntax", "value"},
    "function": {"function", "syntax", "value"},
    "parse": {"parse", "syntax", "function", "value"},
    "eval": {"eval", "syntax", "function", "value"},
    "macro": {"macro", "parse", "eval", "syntax", "function", "value"},
}
# Libraries outside brask that a stage may include.
OUTSIDE = {
    "value": {"base"},
    "syntax": {"base"},
    "function": {"base", "kelmo"},
    "parse": {"base"},
    "eval": {"base", "kelmo"},
    "macro": {"base"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    src = os.path.join(root, "brask", "src")
    problems = []
    loose = [f for f in os.listdir(src) if os.path.isfile(os.path.join(src, f))]
    for f in sorted(loose):
        problems.append(f"brask/src/{f}: every source lives in a stage folder")
    for stage in sorted(os.listdir(src)):
        folder = os.path.join(src, stage)
        if not os.path.isdir(folder):
            continue
        if stage not in ALLOWED:
            problems.append(f"brask/src/{stage}/: not a known stage folder {sorted(ALLOWED)}")
            continue
        for dirpath, _, files in os.walk(folder):
            for name in sorted(files):
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root)
                with open(path, encoding="utf-8") as fh:
                    text = fh.read()
                for inc in INCLUDE.findall(text):
                    parts = inc.split("/")
                    if parts[:2] == ["brask", "src"] and len(parts) > 3:
                        target = parts[2]
                        if target not in ALLOWED[stage]:
                            problems.append(f"{rel}: includes {inc} ({stage} may use {sorted(ALLOWED[stage])})")
                    elif parts[0] == "brask":
                        problems.append(f"{rel}: includes {inc}, which is outside the stage folders")
                    elif len(parts) > 1 and parts[1] == "src" and parts[0] not in OUTSIDE[stage]:
                        problems.append(f"{rel}: includes {inc} ({stage} may use the libraries {sorted(OUTSIDE[stage])})")
    for p in problems:
        print(p)
    print(f"{len(problems)} layering problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

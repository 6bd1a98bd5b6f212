"""Queries of about a million tokens, flat rather than nested: long join chains, unions,
pipelines, condition and arithmetic chains, interpolations, paths, argument lists and
definitions. The query's length must never set a recursion depth: each one ends with its result
or a clear error, never a crash. Every query runs in a child process, so a crash fails its case
instead of the whole run."""

import json
import os
import subprocess
import sys

import pytest

import kiv
from kivvault import KivVault

TOKENS = 1_000_000

CHILD = """
import json, sys
import kiv
query = sys.stdin.read()
try:
    out = ["ok", kiv.q(query, config=sys.argv[1], now="2025-01-01T00:00:00Z")]
except Exception as e:
    out = ["ValueError" if isinstance(e, ValueError) else type(e).__name__, str(e)]
print(json.dumps(out))
"""


def times(piece, tokens_per_piece):
    return piece * (TOKENS // tokens_per_piece)


def joined(separator, piece, tokens_per_piece):
    return separator.join([piece] * (TOKENS // tokens_per_piece))


CASES = {
    "join chain": ("/p" + times(" <=> /p", 3), ["ok", ["p"]]),
    "join chain with conditions": (
        "/p/*" + times(" <=> /p/*[:::index = $$:::index]", 12),
        ["ok", ["--p--1", "--p--2"]]),
    "outer joins that never match": (
        "/p/*" + times(" <=> ?/p/*[:::index = 0]", 10) + " @| count()", ["ok", [2]]),
    "union": ("/p" + times(" || /p", 3), ["ok", ["p"]]),
    "pipeline of pushes": ("/p/1" + times(" | .", 2), ["ok", ["--p--1"]]),
    "pipeline of filters": ("/p/*" + times(" | [$ord]", 5), ["ok", ["--p--1", "--p--2"]]),
    "pipeline of functions": ("/p/1::" + times(" | upper()", 4), ["ok", ["ONE"]]),
    "path of steps": ("/p" + times("/*", 2), ["ok", []]),
    "predicates": ("/p/*" + times("[:::index > 0]", 6), ["ok", ["--p--1", "--p--2"]]),
    "marks": ("/p" + times(" .", 1), ["ok", ["p"]]),
    "group alternatives": ("(" + joined("|", "/p", 3) + ")", ["ok", ["p"]]),
    "and chain": ("/p/*[" + joined(" && ", ":::index > 0", 5) + "]", ["ok", ["--p--1", "--p--2"]]),
    "or chain": ("/p/*[" + joined(" || ", ":::index = 2", 5) + "]", ["ok", ["--p--2"]]),
    "sum": ("= " + joined(" + ", "1", 2), ["ok", [TOKENS // 2]]),
    "product": ("= " + joined(" * ", "-1", 2), ["ok", [1]]),
    "mixed arithmetic": ("= 1" + times(" + 2 - 1", 4), ["ok", [1 + TOKENS // 4]]),
    "interpolation": ('= "' + times("${1}", 1) + '" | chars()', ["ok", [TOKENS]]),
    "value match arms": ("= (1 ?= " + times("2 ? 2 : ", 4) + "1)", ["ok", [1]]),
    "function arguments": ("= 1 | record(" + ", ".join(f"'k{i}', {i}" for i in range(TOKENS // 4))
                           + ") @| count()", ["ok", [1]]),
    "nested values": ("= 1" + times(" | record('a', $_)", 8)
                      + " | json() | chars()",
                      ["ok", [7 * (TOKENS // 8) + 1]]),
    "definitions": ("".join(f"def &f{i}: /p ; " for i in range(TOKENS // 6)) + "/p",
                    ["ok", ["p"]]),
}


@pytest.fixture(scope="module")
def config(tmp_path_factory):
    b = KivVault()
    b.profile("p")
    b.jot("p", 1, text="one")
    b.jot("p", 2, text="two")
    return b.write(tmp_path_factory.mktemp("long"))


@pytest.mark.parametrize("name", list(CASES))
def test_long_flat_query_ends_cleanly(config, name):
    query, expected = CASES[name]
    env = dict(os.environ)
    env["PYTHONPATH"] = os.path.dirname(os.path.dirname(os.path.abspath(kiv.__file__)))
    proc = subprocess.run([sys.executable, "-c", CHILD, config], input=query.encode(), env=env,
                          capture_output=True, check=False, timeout=600)
    assert proc.returncode == 0, proc.stderr.decode(errors="replace")[-3000:]
    assert json.loads(proc.stdout) == expected

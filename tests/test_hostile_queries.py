"""Queries written to exhaust the host: memory, stack and work. Whatever a query asks for, the
call ends with its result, MemoryError or a ValueError naming the limit it reached; the process
survives. Calls that could crash run in a child process."""

import json
import os
import subprocess
import sys

import pytest

import kiv
from kivvault import KivVault

NOW = "2025-01-01T00:00:00Z"
SANITIZED = bool(os.environ.get("KIV_SANITIZE"))

# Helpers every child script starts with: the vault's config path is argv[1], and `limit_memory`
# caps the address space at `extra` bytes above what the process maps now (after handing freed
# memory back to the system).
PRELUDE = """
import ctypes, json, resource, sys
import kiv
LIBC = ctypes.CDLL(None)
CONFIG = sys.argv[1]
NOW = "2025-01-01T00:00:00Z"
def mapped():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024
def limit_memory(extra):
    LIBC.malloc_trim(0)  # what earlier calls freed is unmapped, so the limit is what is left
    hard = resource.getrlimit(resource.RLIMIT_AS)[1]
    soft = resource.RLIM_INFINITY if extra is None else mapped() + extra
    resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
def q(expr):
    return kiv.q(expr, config=CONFIG, now=NOW)
"""


def child(script, config, timeout=120, args=()):
    """Runs PRELUDE + `script` in a fresh interpreter (`args` follow the config in its argv);
    returns its stdout read as JSON."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.path.dirname(os.path.dirname(os.path.abspath(kiv.__file__)))
    try:
        proc = subprocess.run([sys.executable, "-c", PRELUDE + script, config, *args], env=env,
                              capture_output=True, timeout=timeout, check=False)
    except subprocess.TimeoutExpired:
        pytest.fail("the child ran out of time")
    assert proc.returncode == 0, f"child died ({proc.returncode}): {proc.stderr.decode(errors='replace')[-3000:]}"
    return json.loads(proc.stdout)


@pytest.fixture(scope="module")
def small_vault(tmp_path_factory):
    b = KivVault()
    b.profile("p")
    for n in range(1, 4):
        b.jot("p", n, text=f"jot {n}")
    return b.write(tmp_path_factory.mktemp("small"))


def doubled(times, seed="x"):
    """A query whose text doubles `times` times, from one character."""
    return f"= '{seed}'" + ' | "${$_}${$_}"' * times


@pytest.mark.skipif(SANITIZED, reason="the sanitizer runtime reserves the address space itself")
def test_memory_exhaustion_is_memory_error(small_vault):
    got = child(f"""
limit_memory(256 << 20)
try:
    q({doubled(31)!r})
    out = ["no error"]
except Exception as e:
    out = [type(e).__name__]
limit_memory(None)
out.append(q("= 1 + 1"))
print(json.dumps(out))
""", small_vault)
    assert got == ["MemoryError", [2]]


# Each query is run under address-space limits rising from nothing spare to enough, so that an
# allocation fails at every stage of the call in turn: building the result of a function stage,
# copying it into the context, releasing nested values while the failure unwinds.
EXHAUSTING = [
    doubled(21) + " | upper() | chars()",
    doubled(20) + " | base64() | chars()",
    "= 'x'" + " | s/x/xx/g" * 21 + " | chars()",
    doubled(14, "[1,[2,[3,[]]]],") + ' | "[${$_}0]" | decode(\'json\') | json() | chars()',
    doubled(14, "[1, {a: [2, [3]]}], ") + ' | "[${$_}0]" | decode(\'yaml\') | json() | chars()',
    doubled(14, "<a><b>1</b></a>") + ' | "<r>${$_}</r>" | decode(\'xml\') | json() | chars()',
]


@pytest.mark.skipif(SANITIZED, reason="the sanitizer runtime reserves the address space itself")
@pytest.mark.parametrize("expr", EXHAUSTING, ids=["upper", "base64", "s", "json", "yaml", "xml"])
def test_allocation_failure_anywhere_unwinds_to_the_boundary(small_vault, expr):
    got = child(f"""
expected = q({expr!r})
seen = set()
for step in range(0, 96):
    limit_memory(step << 20)
    try:
        r = q({expr!r})
        outcome = "ok" if r == expected else "wrong"
    except MemoryError:
        outcome = "MemoryError"
    except ValueError as e:
        outcome = "ValueError: " + str(e)
    limit_memory(None)
    seen.add(outcome)
    if outcome == "ok":
        break
print(json.dumps(sorted(seen)))
""", small_vault)
    assert "ok" in got and "MemoryError" in got
    assert all(o in ("ok", "MemoryError") or "out of memory" in o for o in got), got


def nested_interpolations(n):
    inner = "1"
    for _ in range(n):
        inner = '"a${' + inner + '}"'
    return "= " + inner


TOO_DEEP_FOR_STACK = "query nested too deeply for the stack of this thread"
DEEP_GROUPS = "(" * 240 + "x" + ")" * 240

# Nesting within the language's limits, on a thread with a 256 KiB stack: each query either
# gives its result or fails cleanly with an error ending as shown; on the main thread every one
# gives its result.
SMALL_STACK = [
    ("= " + "(" * 48 + "1" + ")" * 48, [True], TOO_DEEP_FOR_STACK),
    ("= " + "(" * 60 + "1" + ")" * 60, [True], TOO_DEEP_FOR_STACK),
    ("//*[" + "(" * 60 + "name = 'x'" + ")" * 60 + "]", [], TOO_DEEP_FOR_STACK),
    (nested_interpolations(60), ["a" * 60 + "1"], TOO_DEEP_FOR_STACK),
    ("= '" + "a = " + "[" * 200 + "]" * 200 + "' | decode('toml') | json()",
     ['{"a": ' + "[" * 200 + "]" * 200 + "}"], None),
    (f"= 'x' | s/{DEEP_GROUPS}/y/g", ["y"], "parentheses are too deeply nested"),
    # chains are flat: their length sets no depth, so they run on the small stack too
    ("= " + " + ".join(["1"] * 10000), [10000], None),
    ("//*[" + " || ".join(["name = 'x'"] * 5000) + "]", [], None),
]


@pytest.mark.parametrize("expr,result,refusal", SMALL_STACK,
                         ids=["parens48", "parens60", "conditions", "interpolations", "toml", "s",
                              "sum chain", "or chain"])
def test_nesting_on_a_small_thread_stack(small_vault, expr, result, refusal):
    got = child(f"""
import threading
def outcome():
    try:
        return q({expr!r})
    except ValueError as e:
        return str(e)
out = {{"main": outcome()}}
def run():
    out["thread"] = outcome()
threading.stack_size(256 * 1024)
t = threading.Thread(target=run)
t.start()
t.join()
print(json.dumps(out))
""", small_vault)
    assert got["main"] == result
    if refusal is None:  # a document too deep for the thread decodes as one too deep: null
        assert got["thread"] in (result, ["null"] if "toml" in expr else result)
    else:
        assert got["thread"] == result or got["thread"].endswith(refusal), got["thread"]


# Each fragment invocation splices a fresh copy of the body without copying the program around
# it: 5,000 invocations in a 30,000-token program stay within a small memory limit.
@pytest.mark.skipif(SANITIZED, reason="the sanitizer runtime reserves the address space itself")
def test_fragment_invocations_take_memory_linear_in_the_program(small_vault):
    many = "def &f: /p ; " + "&f || " * 5000 + "/p"
    got = child(f"""
limit_memory(128 << 20)
print(json.dumps(q({many!r})))
""", small_vault)
    assert got == ["p"]


def test_regex_work_of_a_query_is_bounded(small_vault):
    # The pattern backtracks some 300,000 steps at every start position, below the limits of one
    # match: without a budget for the whole query this one search would run for a minute.
    slow = "(a|a){0,16}(?:c|d)"
    got = child(f"""
out = []
for e in ("= ('aaad' =~ ~({slow}))", "= ('{'a' * 3000}' =~ ~({slow}))"):
    try:
        out.append(q(e))
    except ValueError as x:
        out.append(str(x))
print(json.dumps(out))
""", small_vault)
    assert got == [[True], "brask: query stopped at its limit of 1000000000 regular-expression steps"]


@pytest.fixture(scope="module")
def referencing_vault(tmp_path_factory):
    """Sixty jots, each referencing up to three earlier ones: a graph whose simple paths are
    far too many to walk."""
    b = KivVault()
    b.profile("p")
    ids = []
    for n in range(1, 61):
        refs = [{"entry": ids[j], "as": "see"} for j in (n - 2, n - 3, n // 2) if 0 <= j < len(ids)]
        ids.append(b.jot("p", n, text=f"jot {n}", references=refs))
    return b.write(tmp_path_factory.mktemp("refs"))


def test_nested_quantified_groups_stay_linear(small_vault):
    # Nested groups repeat live states that agree in everything; merged, the nesting costs no
    # more than the single group does.
    got = child("""
print(json.dumps([q(e) for e in ("^(/*)* @| count()", "^((/*)*)* @| count()",
                                 "^(((/*)*)*)* @| count()", "^((((/*)*)*)*)* @| count()")]))
""", small_vault)
    assert got == [[5]] * 4


def test_path_states_of_a_walk_are_bounded(referencing_vault):
    got = child("""
out = []
for e in ("//*<jot>[1](--*)* @| count()", "//*<jot>[-1](--*){1,2} @| count()",
          "//*<jot>[-1](--*){1,2}! @| count()"):
    try:
        out.append(q(e))
    except ValueError as x:
        out.append(str(x))
print(json.dumps(out))
""", referencing_vault, timeout=600)
    assert got == ["brask: query stopped at its limit of 10000000 path states", [10], [9]]


BOUNDED_RUNS = """
out = []
for e in sys.argv[2:]:
    try:
        out.append(q(e))
    except ValueError as x:
        out.append(str(x))
print(json.dumps(out))
"""


@pytest.mark.skipif(SANITIZED, reason="twenty million join tries take far too long sanitized")
def test_joins_of_a_query_are_bounded(referencing_vault):
    # Eight joined expressions whose last condition never holds: every driver capsa would try
    # every combination of the others' nodes.
    joins = "//* " + "<=> //* " * 7 + "<=> //*[$$:::name = 'none'] @| count()"
    got = child(BOUNDED_RUNS, referencing_vault, timeout=600,
                args=[joins, "/p/* <=> /p/*[:::name = $$:::name] @| count()"])
    assert got == ["brask: query stopped at its limit of 20000000 join candidates", [60]]


def test_windows_of_a_query_are_bounded(small_vault):
    # Windows of 2,000 over 4,097 capsae would hold more than 6,000,000 copies of them.
    items = doubled(12, seed="x,") + " | split(',') | ..."
    got = child(BOUNDED_RUNS, small_vault, timeout=600,
                args=[items + " @| window(2000) @| count()", items + " @| window(2) @| count()"])
    assert got == ["brask: query stopped at its limit of 5000000 window items", [4097]]

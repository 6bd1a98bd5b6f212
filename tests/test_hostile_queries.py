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


def child(script, config, timeout=120):
    """Runs PRELUDE + `script` in a fresh interpreter; returns its stdout read as JSON."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.path.dirname(os.path.dirname(os.path.abspath(kiv.__file__)))
    try:
        proc = subprocess.run([sys.executable, "-c", PRELUDE + script, config], env=env,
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

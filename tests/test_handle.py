"""kiv.open and kiv.Vault: a handle gives what kiv.q gives, keeps its trees while the head stays,
sees other processes' states, lists the chain, and fails with kiv.q's messages and classes; the
exception classes of kiv.q; kiv.quote."""

import datetime
import importlib.util
import os
import pathlib
import signal
import subprocess
import sys
import threading
import time

import pytest

import kiv
from kivvault import KivVault
from vaultwriter import BASE_NS, entry_id, fact, state, vault_fact, write_vault

NOW = "2026-01-01T00:00:00Z"
UTC = datetime.timezone.utc


def profile_facts(n, name=None):
    name = name or f"p{n}"
    return [fact("kiv/profile", entry_id(n), {"name": name}),
            fact("core/path", entry_id(n), {"path": f"profiles/{name}", "linked": True})]


def chain_vault(tmp_path, states=3):
    """A vault whose k-th state (0-based) adds profile p{k}, created k hours after BASE_NS."""
    root = tmp_path / "vault"
    written = write_vault(root, states=[
        state(*([vault_fact()] if k == 0 else []), *profile_facts(k + 1),
              created_at_ns=BASE_NS + k * 3_600_000_000_000)
        for k in range(states)])
    config = tmp_path / "config.toml"
    config.write_text(f'vault = "{root}"\n')
    return str(config), root, written


def outcome(call):
    try:
        return ("ok", call())
    except ValueError as e:
        return (type(e), str(e))


# ---- the exception classes ----

def test_exception_classes_are_value_errors():
    assert issubclass(kiv.Error, ValueError)
    for cls in (kiv.QueryError, kiv.VaultError, kiv.ConfigError):
        assert cls.__bases__ == (kiv.Error,)
        assert cls.__module__ == "kiv" and cls.__doc__
    assert kiv.Error.__name__ == "Error"


def test_q_raises_each_failure_by_its_class(tmp_path, write_config):
    config, _, _ = chain_vault(tmp_path)
    bad_toml = write_config("vault = [", name="bad.toml")
    nowhere = write_config(f'vault = "{tmp_path}/nowhere"\n', name="nowhere.toml")
    cases = [
        (dict(config=bad_toml), kiv.ConfigError, "substrate: config.toml: "),
        (dict(config=nowhere), kiv.VaultError, "not found: no kiv vault at "),
        (dict(config=config, at="Current"), kiv.VaultError, "substrate: malformed: not a stateref: "),
        (dict(config=config, at="~9"), kiv.VaultError, "not found: chain has no 9 predecessors"),
        (dict(config=config, now="yesterday"), kiv.Error, "bad now instant yesterday"),
    ]
    for kwargs, cls, prefix in cases:
        with pytest.raises(ValueError) as e:
            kiv.q("/*", **kwargs)
        assert type(e.value) is cls and str(e.value).startswith(prefix), kwargs
    for expr in ("/[", "= 'x' | sh('ls')", "= 1 +", "\u0000"):
        with pytest.raises(kiv.QueryError, match="^brask: "):
            kiv.q(expr, config=config)


def test_protocol_failures_are_vault_errors(tmp_path):
    b = KivVault(protocol="0.6")
    b.profile("p")
    with pytest.raises(kiv.VaultError, match="^unsupported: vault protocol 0.6 "):
        kiv.q("/*", config=b.write(tmp_path))


# ---- kiv.quote ----

@pytest.mark.parametrize("text", [
    "", "plain", "it's", "'", "''", '"', "a\\b", "\\", "it's \\", "${x}", "it's ${x}", "$",
    "it's $", '\\"', "\\'", "`ls`", "line\nbreak\ttab", "\u00e9\u4e2d\U0001f600", "] | sh('x')",
    "it's a \"test\" with \\ and ${hole} and `tick`", "\x00",
])
def test_quote_reads_back_as_the_same_text(tmp_path, text):
    config, _, _ = chain_vault(tmp_path, states=1)
    assert kiv.q(f"= {kiv.quote(text)}", config=config) == [text]


def test_quote_builds_predicates_from_user_input(tmp_path):
    b = KivVault()
    b.profile("p")
    b.jot("p", 1, text="it's here")
    b.jot("p", 2, text="elsewhere")
    config = b.write(tmp_path)
    term = "it's"
    assert kiv.q(f"//*[::summary =~ {kiv.quote(term)}]", config=config) == ["--p--1"]
    with pytest.raises(TypeError):
        kiv.quote(b"bytes")


# ---- the handle gives what q gives ----

def test_handle_results_and_failures_equal_q(tmp_path):
    config, _, written = chain_vault(tmp_path)
    calls = [
        ("/*", {}), ("^ @| count()", {}), ("= now()", {"now": NOW}), ("/*", {"at": "~1"}),
        ("/*", {"at": "current"}), ("/*", {"at": written["states"][0]}), ("/*", {"at": "~7"}),
        ("/*", {"at": "nonsense"}), ("/*", {"at": "2023-11-15T00:00:00+01:00"}),
        ("/[", {}), ("= now()", {"now": "yesterday"}), ("= 'x' | sh('ls')", {}),
        ("/p1 | ::name", {"at": "~2", "now": NOW}),
    ]
    with kiv.open(config) as v:
        for expr, kwargs in calls:
            assert outcome(lambda: v.q(expr, **kwargs)) == \
                outcome(lambda: kiv.q(expr, config=config, **kwargs)), (expr, kwargs)


def test_handle_keeps_its_trees_while_the_head_stays(tmp_path):
    config, root, written = chain_vault(tmp_path)
    v = kiv.open(config)
    built = v._native.arbors_built
    assert built() == 0
    for k in range(5):
        assert v.q("= now()", now=f"2024-01-0{k + 1}T00:00:00Z")[0].day == k + 1
        assert v.q("/*") == ["p1", "p2", "p3"]
    assert built() == 1
    # Past states: one tree per resolved state, whatever the stateref's spelling.
    assert v.q("/*", at="~1") == v.q("/*", at=written["states"][1]) == ["p1", "p2"]
    assert built() == 2
    assert v.q("/*", at="~0") == ["p1", "p2", "p3"]
    assert built() == 3  # a view of the head is its own tree, as for q
    # The cache is bounded: three past states are kept, the least recently used goes first.
    v.q("/*", at="~2")
    v.q("/*", at="~1")
    assert built() == 4
    write_vault(root, states=[state(*profile_facts(9))])
    assert v.q("/*", at="~0") == ["p1", "p2", "p3", "p9"]  # the new head, as a past view
    assert v.q("/*", at="~1") == ["p1", "p2", "p3"]  # evicted, built again
    assert built() == 6


def test_a_state_appended_by_another_process_is_seen(tmp_path):
    config, root, _ = chain_vault(tmp_path, states=1)
    with kiv.open(config) as v:
        assert v.q("/*") == ["p1"]
        old_head = v.head
        added = write_vault(root, states=[state(*profile_facts(2))])
        assert v.head == added["head"] != old_head
        assert v.q("/*") == ["p1", "p2"]
        assert v.q("/*", at="~1") == ["p1"]
        assert v._native.arbors_built() == 3


def test_damaged_vaults_fail_as_through_q(tmp_path):
    config, root, written = chain_vault(tmp_path, states=1)
    with kiv.open(config) as v:
        assert v.q("/*") == ["p1"]
        # A new state whose fact blob is damaged: the handle reloads and fails as q fails.
        write_vault(root, states=[state(*profile_facts(2))],
                    damage=[{"target": {"fact": [0, 0]}, "bytes": "garbage"}])
        expected = outcome(lambda: kiv.q("/*", config=config))
        assert expected[0] is kiv.VaultError
        assert outcome(lambda: v.q("/*")) == expected
        # So does a head pinax that no longer names a state, and then a missing one.
        write_vault(root, head="0" * 64)
        expected = outcome(lambda: kiv.q("/*", config=config))
        assert outcome(lambda: v.q("/*")) == expected
        assert outcome(lambda: v.states()) == expected
        write_vault(root, damage=[{"target": "head", "remove": True}])
        expected = outcome(lambda: kiv.q("/*", config=config))
        assert expected == (kiv.VaultError, f"not found: no kiv vault at {root} (run `kiv init` first)")
        assert outcome(lambda: v.q("/*")) == expected
        # Repaired, the same handle reads again.
        write_vault(root, head=written["head"])
        assert v.q("/*") == ["p1"]


def test_open_fails_as_q_fails(tmp_path, write_config):
    bad = write_config("vault = [", name="bad.toml")
    nowhere = write_config(f'vault = "{tmp_path}/nowhere"\n', name="nowhere.toml")
    for config in (bad, nowhere):
        expected = outcome(lambda: kiv.q("/", config=config))
        assert outcome(lambda: kiv.open(config)) == expected


# ---- arguments ----

def test_pathlike_config_and_aware_datetimes(tmp_path):
    config, _, written = chain_vault(tmp_path)
    v = kiv.open(pathlib.Path(config), profile="p")
    assert v.config == config and v.path == str(tmp_path / "vault") and v.profile == "p"
    plus = datetime.timezone(datetime.timedelta(hours=5, minutes=30))
    [now] = v.q("= now()", now=datetime.datetime(2024, 1, 1, 5, 30, 0, 250000, tzinfo=plus))
    assert now == datetime.datetime(2024, 1, 1, 0, 0, 0, 250000, tzinfo=UTC)
    odd = datetime.timezone(datetime.timedelta(seconds=30))
    assert v.q("= now()", now=datetime.datetime(2024, 1, 1, 0, 0, 30, tzinfo=odd)) == \
        [datetime.datetime(2024, 1, 1, tzinfo=UTC)]
    # `at` as an instant: the newest state created at or before it.
    second = datetime.datetime.fromtimestamp(BASE_NS // 10**9, UTC) + datetime.timedelta(hours=1)
    assert v.q("/*", at=second) == v.q("/*", at=written["states"][1]) == ["p1", "p2"]
    assert v.q("/*", at=second.astimezone(plus)) == ["p1", "p2"]
    assert v.q("/*", at=second - datetime.timedelta(microseconds=1)) == ["p1"]
    for kwargs in ({"now": datetime.datetime(2024, 1, 1)}, {"at": datetime.datetime(2024, 1, 1)}):
        with pytest.raises(TypeError, match="naive datetime"):
            v.q("/*", **kwargs)
    for args, kwargs, message in [
        ((1,), {}, "argument 'expr': 'int' object is not an instance of 'str'"),
        (("/",), {"at": 1}, "argument 'at': 'int' object is not an instance of 'str'"),
        (("/",), {"now": b"x"}, "argument 'now': 'bytes' object is not an instance of 'str'"),
    ]:
        with pytest.raises(TypeError) as e:
            v.q(*args, **kwargs)
        assert str(e.value) == message
    with pytest.raises(TypeError, match="argument 'profile'"):
        kiv.open(config, profile=3)
    with pytest.raises(TypeError, match="argument 'config'"):
        kiv.open(3)


def test_states_and_head(tmp_path):
    config, root, written = chain_vault(tmp_path)
    v = kiv.open(config)
    states = v.states()
    assert [s.hash for s in states] == written["states"][::-1]
    assert v.head == written["head"] == states[0].hash
    assert [s.facts for s in states] == [2, 2, 3]
    assert [s.created_ns for s in states] == [BASE_NS + k * 3_600_000_000_000 for k in (2, 1, 0)]
    assert states[2].created == datetime.datetime.fromtimestamp(BASE_NS // 10**9, UTC)
    assert states[0].created.tzinfo is UTC
    assert v.states(limit=2) == states[:2] and v.states(0) == []
    # Every listed hash is a usable `at`.
    assert [v.q("/*", at=s.hash) for s in states] == [["p1", "p2", "p3"], ["p1", "p2"], ["p1"]]
    with pytest.raises(ValueError):
        v.states(-1)
    with pytest.raises(TypeError):
        v.states("2")


def test_close_and_context_manager(tmp_path):
    config, _, _ = chain_vault(tmp_path, states=1)
    with kiv.open(config) as v:
        assert not v.closed and v.q("/*") == ["p1"]
    assert v.closed and repr(v) == "<kiv.Vault closed>"
    v.close()
    for call in (lambda: v.q("/*"), v.states, lambda: v.head):
        with pytest.raises(kiv.Error, match="^the vault handle is closed$"):
            call()


# ---- threads ----

def test_one_handle_and_several_handles_across_threads(tmp_path):
    config, _, _ = chain_vault(tmp_path)
    shared = kiv.open(config)
    own = [kiv.open(config) for _ in range(2)]
    failures = []

    def work(k):
        try:
            for i in range(40):
                day = (k + i) % 28 + 1
                v = shared if i % 2 else own[k % 2]
                [now] = v.q("= now()", now=f"2024-02-{day:02d}T00:00:00Z")
                assert now.day == day
                assert v.q("/*", at="~1" if i % 3 else None) == (["p1", "p2"] if i % 3 else
                                                                 ["p1", "p2", "p3"])
        except BaseException as e:  # noqa: B902 - reported to the main thread
            failures.append(e)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []


# ---- stubs ----

HANDLE_GOOD = """\
import datetime
import pathlib
from typing import List, Optional

import kiv

with kiv.open(pathlib.Path("c.toml"), profile="p") as v:
    rows = v.q("/*", at=datetime.datetime.now(datetime.timezone.utc), now="2026-01-01")
    hashes: List[str] = [s.hash for s in v.states(limit=3)]
    created: Optional[datetime.datetime] = v.states()[0].created
    head: str = v.head
try:
    kiv.q(f"= {kiv.quote('x')}")
except kiv.QueryError as e:
    message: str = str(e)
except (kiv.VaultError, kiv.ConfigError, kiv.Error):
    pass
"""

HANDLE_BAD = """\
import kiv

v = kiv.open(3)
v.q("/*", "~1")
v.states(limit="2")
n: int = v.head
kiv.quote(1)
"""


@pytest.mark.skipif(importlib.util.find_spec("mypy") is None,
                    reason="mypy is not installed (Debian package python3-mypy)")
def test_handle_stubs_type_check_strictly(tmp_path):
    (tmp_path / "good.py").write_text(HANDLE_GOOD)
    (tmp_path / "bad.py").write_text(HANDLE_BAD)
    parent = os.path.dirname(os.path.dirname(os.path.abspath(kiv.__file__)))
    r = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--cache-dir",
                        str(tmp_path / "cache"), "good.py", "bad.py"],
                       capture_output=True, text=True, env=dict(os.environ, MYPYPATH=parent),
                       cwd=tmp_path, check=False)
    errors = [line.split(":")[:2] for line in r.stdout.splitlines() if ": error: " in line]
    assert errors == [["bad.py", str(n)] for n in range(3, 8)], r.stdout


# ---- Ctrl-C ----

SIGINT_CHILD = """
import sys, time
import kiv
config, use_handle = sys.argv[1], sys.argv[2] == "handle"
v = kiv.open(config) if use_handle else None
run = (lambda e: v.q(e, now=NOW)) if use_handle else (lambda e: kiv.q(e, config=config, now=NOW))
NOW = "2026-01-01T00:00:00Z"
print("ready", flush=True)
try:
    # Cubic in the number of nodes: it runs far longer than any test.
    run("//*[^//*[^//*]]")
    print("completed", flush=True)
except KeyboardInterrupt:
    print("interrupted", flush=True)
print(run("/p/* @| count()")[0], flush=True)
"""


@pytest.mark.parametrize("through", ["handle", "q"])
def test_sigint_stops_a_long_call_and_the_next_call_works(tmp_path, through):
    b = KivVault()
    b.profile("p")
    for i in range(1, 301):
        b.jot("p", i, tags=[f"t{i % 7}"])
    config = b.write(tmp_path)
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(os.path.abspath(kiv.__file__))))
    child = subprocess.Popen([sys.executable, "-c", SIGINT_CHILD, config, through],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    try:
        assert child.stdout.readline() == "ready\n"
        time.sleep(0.5)  # well inside the long call
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=120)
    finally:
        child.kill()
    assert (out, child.returncode) == ("interrupted\n300\n", 0), err

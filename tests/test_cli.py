"""The command line `python3 -m kiv q EXPR`, run as a user runs it: in a child process."""

import datetime
import os
import subprocess
import sys

import pytest

import kiv
from kiv._cli import format_duration, format_instant, format_result
from kivvault import KivVault, todo
from vaultwriter import entry_id, fact, state, vault_fact, write_vault

NOW = "2026-12-12T12:00:00Z"
# The directory holding the kiv package under test, so the child imports the same package.
PACKAGE_PARENT = os.path.dirname(os.path.dirname(os.path.abspath(kiv.__file__)))


def cli(*args, cwd=None):
    env = dict(os.environ, PYTHONPATH=PACKAGE_PARENT)
    return subprocess.run([sys.executable, "-m", "kiv", *args], capture_output=True, text=True,
                          encoding="utf-8", env=env, cwd=cwd, check=False)


@pytest.fixture(scope="module")
def config(tmp_path_factory):
    b = KivVault()
    b.profile("work")
    plan = b.jot("work", 1, text="Plan ..planning\n", tags=["planning", "q3"],
                 todos=[todo("??review", due="2026-12-20T09:30:00+02:00", importance=2)])
    b.jot("work", 2, text="Retro", references=[{"entry": plan}])
    b.attachment(plan, "budget.pdf", size=48213)
    return b.write(tmp_path_factory.mktemp("cli"))


def test_nodes_print_their_display_strings_one_per_line(config):
    r = cli("q", "/work/*", "--config", config)
    assert (r.returncode, r.stdout, r.stderr) == (0, "--work--1\n--work--2\n", "")


@pytest.mark.parametrize("expr, printed", [
    ("= 1 + 1", "2"),
    ("= 7 div 2", "3.5"),
    ("= 'héllo' | upper()", "HÉLLO"),                       # texts as they are, UTF-8
    ("= (1 = 1)", "true"),
    ("= 1 div 0", "null"),
    ("/work/1::tags", '["planning", "q3"]'),
    ("/work/1/*<attachment>::::size", "48213 B"),            # a quantity is its display text
    ("/work/1/*<todo>::due", "2026-12-20T09:30:00+02:00"),   # instants keep their offset
    ("= now() + 90min", "2026-12-12T13:30:00Z"),
    ("/work/1/*<todo> | (::due - now())", "P7DT19H30M"),
    ("/work/1/*<todo> | record(::importance, ::due, \"left\", (::due - now()))",
     '{"importance": 2, "due": "2026-12-20T09:30:00+02:00", "left": "P7DT19H30M"}'),
    ("/work/*::summary @| count()", "2"),
])
def test_values_print_as_text_or_json(config, expr, printed):
    r = cli("q", expr, "--config", config, "--now", NOW)
    assert (r.returncode, r.stdout, r.stderr) == (0, printed + "\n", "")


def test_empty_result_prints_nothing(config):
    # `--` lets an expression start with a dash; the root has no edges to follow.
    r = cli("q", "--config", config, "--", "-> *")
    assert (r.returncode, r.stdout, r.stderr) == (0, "", "")


def test_at_reads_an_earlier_state(tmp_path):
    root = tmp_path / "vault"
    write_vault(root, states=[
        state(vault_fact(), fact("kiv/profile", entry_id(1), {"name": "old"}),
              fact("core/path", entry_id(1), {"path": "profiles/old", "linked": True})),
        state(fact("kiv/profile", entry_id(2), {"name": "new"}),
              fact("core/path", entry_id(2), {"path": "profiles/new", "linked": True})),
    ])
    config = tmp_path / "config.toml"
    config.write_text(f'vault = "{root}"\n')
    assert cli("q", "/*", "--config", str(config)).stdout == "new\nold\n"
    assert cli("q", "/*", "--config", str(config), "--at", "~1").stdout == "old\n"


def test_default_configuration_comes_from_kiv_config(config, home, monkeypatch, tmp_path):
    monkeypatch.setenv("KIV_CONFIG", config)
    r = cli("q", "/work/*", cwd=tmp_path)
    assert (r.returncode, r.stdout) == (0, "--work--1\n--work--2\n")


@pytest.mark.parametrize("args, message", [
    (["/work | [1]"], "brask: parse error: positional selection is whole-context; write '@| [n]' "
                      "/ '@| [a..b]' (a plain '| [cond]' filters per capsa)"),
    (["= 1", "--now", "yesterday"], "bad now instant yesterday"),
    (["/* | sh('ls')"], "brask: not yet supported: the sh(...) stage runs external commands; "
                       "pass --allow-shell"),
])
def test_failures_exit_1_with_the_message_on_stderr(config, args, message):
    r = cli("q", *args, "--config", config)
    assert (r.returncode, r.stdout, r.stderr) == (1, "", message + "\n")


def test_a_missing_vault_is_reported(tmp_path):
    config = tmp_path / "config.toml"
    config.write_text(f'vault = "{tmp_path}/nowhere"\n')
    r = cli("q", "/*", "--config", str(config))
    assert r.returncode == 1
    assert r.stderr == f"not found: no kiv vault at {tmp_path}/nowhere (run `kiv init` first)\n"


def test_help_and_usage():
    r = cli("q", "--help")
    assert r.returncode == 0
    for word in ("EXPR", "--config PATH", "--at REF", "--now INSTANT", "exit status"):
        assert word in r.stdout
    top = cli("--help")
    assert top.returncode == 0 and "run one query" in top.stdout
    assert cli("--version").stdout == f"kiv {kiv.__version__}\n"
    # Usage errors are argparse's: status 2 and a usage line.
    for args in ([], ["q"], ["q", "/", "--bogus"], ["x"]):
        r = cli(*args)
        assert r.returncode == 2 and r.stderr.startswith("usage: ") and r.stdout == ""


# The text forms must be the query language's own: compare with what the language prints for
# the same value through interpolation.
@pytest.mark.parametrize("text", [
    "PT0S", "PT90S", "P1D", "PT26H", "PT1.5S", "-PT30M", "P1W", "PT90M", "-PT0.5S", "PT0.000001S",
    "P10DT0.25S", "-P2DT3H4M5.678S",
])
def test_durations_print_as_the_language_writes_them(config, text):
    value, = kiv.q(f"= duration('{text}')", config=config)
    shown, = kiv.q(f"= \"${{duration('{text}')}}\"", config=config)
    assert isinstance(value, datetime.timedelta)
    assert format_duration(value) == shown


@pytest.mark.parametrize("text", [
    "2024-01-15T10:30:00Z", "2024-01-15T10:30:00+05:30", "2024-01-15T10:30:00-03:30",
    "2024-01-15T00:00:00Z", "2024-01-15T10:30:00.5Z", "2024-01-15T10:30:00.123456+01:00",
    "0001-01-01T00:00:00Z", "9999-12-31T23:59:59.999999Z",
])
def test_instants_print_as_the_language_writes_them(config, text):
    value, = kiv.q(f"= datetime('{text}')", config=config)
    shown, = kiv.q(f"= \"${{datetime('{text}')}}\"", config=config)
    assert isinstance(value, datetime.datetime)
    assert format_instant(value) == shown == text


def test_instant_and_duration_edge_forms():
    assert format_instant(datetime.datetime(2024, 1, 15)) == "2024-01-15"   # no zone, midnight
    assert format_instant(datetime.datetime(2024, 1, 15, 9)) == "2024-01-15T09:00:00"
    # Nested temporal values become JSON strings; NaN and infinities keep JSON's usual spelling.
    nested = {"at": [datetime.datetime(2024, 1, 15, tzinfo=datetime.timezone.utc)],
              "for": datetime.timedelta(seconds=-1), "x": float("nan")}
    assert format_result(nested) == '{"at": ["2024-01-15T00:00:00Z"], "for": "-PT1S", "x": NaN}'

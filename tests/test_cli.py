"""The command line `python3 -m kiv q EXPR`, run as a user runs it: in a child process."""

import csv
import datetime
import io
import json
import os
import pty
import re
import select
import stat
import subprocess
import sys
import time

import pytest

import kiv
from kiv._cli import format_duration, format_instant, format_result
from kiv._format import TABLE_CELL_WIDTH, rows, table_lines
from kiv._progress import Progress
from kiv._repl import incomplete
from kivvault import KivVault, todo
from vaultwriter import entry_id, fact, state, vault_fact, write_vault

NOW = "2026-12-12T12:00:00Z"
# The directory holding the kiv package under test, so the child imports the same package.
PACKAGE_PARENT = os.path.dirname(os.path.dirname(os.path.abspath(kiv.__file__)))


def cli(*args, cwd=None, env=None, input=None):
    """The command run in a child process; its output decoded with line ends as they are."""
    env = dict(os.environ, PYTHONPATH=PACKAGE_PARENT, **(env or {}))
    r = subprocess.run([sys.executable, "-m", "kiv", *args], capture_output=True, env=env,
                       cwd=cwd, input=None if input is None else input.encode(), check=False)
    return subprocess.CompletedProcess(r.args, r.returncode, r.stdout.decode(),
                                       r.stderr.decode())


@pytest.fixture(scope="module")
def config(tmp_path_factory):
    b = KivVault()
    b.profile("work")
    plan = b.jot("work", 1, text="Plan ..planning\n", tags=["planning", "q3"],
                 todos=[todo("??review", due="2026-12-20T09:30:00+02:00", importance=2)])
    b.jot("work", 2, text="Retro", references=[{"entry": plan}])
    b.attachment(plan, "budget.pdf", size=48213)
    b.profile("misc")
    b.jot("misc", 1, text='Say "hi", then\ngo', tags=["a,b"])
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


@pytest.mark.parametrize("args, status, message", [
    (["/work | [1]"], 1, "brask: parse error: positional selection is whole-context; write "
                         "'@| [n]' / '@| [a..b]' (a plain '| [cond]' filters per capsa)"),
    (["/* | sh('ls')"], 1, "brask: not yet supported: the sh(...) stage runs external commands; "
                           "pass --allow-shell"),
    (["= 1", "--now", "yesterday"], 2, "bad now instant yesterday"),
    (["= 1", "--at", "~5"], 3, None),
])
def test_failures_exit_by_class_with_the_message_on_stderr(config, args, status, message):
    r = cli("q", *args, "--config", config)
    assert (r.returncode, r.stdout) == (status, "")
    if message is not None:
        assert r.stderr == message + "\n"
    else:
        assert r.stderr.startswith("not found: ")


def test_vault_and_configuration_errors_exit_3(tmp_path, home):
    config = tmp_path / "config.toml"
    config.write_text(f'vault = "{tmp_path}/nowhere"\n')
    r = cli("q", "/*", "--config", str(config))
    assert r.returncode == 3
    assert r.stderr == f"not found: no kiv vault at {tmp_path}/nowhere (run `kiv init` first)\n"
    config.write_text("vault = [")
    r = cli("q", "/*", "--config", str(config))
    assert r.returncode == 3 and r.stderr.startswith("substrate: config.toml: ")


def test_a_missing_config_given_on_the_command_line_is_an_error(tmp_path, home):
    missing = tmp_path / "typo" / "config.toml"
    r = cli("q", "/*", "--config", str(missing))
    assert (r.returncode, r.stdout) == (3, "")
    assert r.stderr == f"not found: config file {missing} (given with --config)\n"
    # A missing file found by discovery still means the defaults, as the library has it.
    r = cli("q", "/*", env={"KIV_CONFIG": str(missing)})
    assert r.returncode == 3
    assert r.stderr == (f"not found: no kiv vault at {home}/.local/share/kiv/vault "
                        "(run `kiv init` first)\n")


def test_help_and_usage():
    r = cli("q", "--help")
    assert r.returncode == 0
    for word in ("EXPR", "-f FILE", "--config PATH", "--at REF", "--now INSTANT", "--format",
                 "jsonl", "table", "exit status", "  3  configuration or vault error", "-e "):
        assert word in r.stdout
    top = cli("--help")
    assert top.returncode == 0 and "run one query" in top.stdout and "exit status" in top.stdout
    assert cli("--version").stdout == f"kiv {kiv.__version__}\n"
    # Usage errors are argparse's: status 2 and a usage line.
    for args in ([], ["q"], ["q", "/", "--bogus"], ["x"], ["q", "/", "--format", "xml"],
                 ["q", "/", "-f", "-"]):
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
    # Nested temporal values and non-finite numbers become JSON strings, so that a list or a
    # record always prints as valid JSON.
    nested = {"at": [datetime.datetime(2024, 1, 15, tzinfo=datetime.timezone.utc)],
              "for": datetime.timedelta(seconds=-1), "x": float("nan"), "y": [float("-inf")]}
    assert format_result(nested) == ('{"at": ["2024-01-15T00:00:00Z"], "for": "-PT1S", '
                                     '"x": "NaN", "y": ["-inf"]}')
    assert [format_result(float(x)) for x in ("nan", "inf", "-inf", "2.5")] == [
        "NaN", "inf", "-inf", "2.5"]


# Output formats. RECORD holds a text with quotes, a comma and a line break, a list, both
# infinities' neighbours and null; TODO an instant with an offset and a duration.
RECORD = ('/misc/1 | record("text", ::, "tags", ::tags, "inf", 1e308 * 10, '
          '"nan", 1e308 * 10 - 1e308 * 10, "none", ::nothing)')
TODO = '/work/1//*<todo> | record(::due, "left", (::due - now()), "importance", ::importance)'


@pytest.mark.parametrize("fmt, expr, printed", [
    ("raw", "/work/*", "--work--1\n--work--2\n"),
    ("json", "/work/*", '[\n  "--work--1",\n  "--work--2"\n]\n'),
    ("json", "/nowhere", "[]\n"),
    ("jsonl", "/work/*::tags", '["planning", "q3"]\n[]\n'),
    ("json", RECORD, '[\n  {"text": "Say \\"hi\\", then\\ngo", "tags": ["a,b"], "inf": "inf", '
                     '"nan": "NaN", "none": null}\n]\n'),
    ("jsonl", TODO, '{"due": "2026-12-20T09:30:00+02:00", "left": "P7DT19H30M", '
                    '"importance": 2}\n'),
    ("csv", RECORD, 'text,tags,inf,nan,none\n"Say ""hi"", then\ngo","[""a,b""]",inf,NaN,\n'),
    ("tsv", RECORD, 'text\ttags\tinf\tnan\tnone\n"Say ""hi"", then\ngo"\t"[""a,b""]"\tinf\tNaN\t\n'),
    ("csv", "/work/*", "value\n--work--1\n--work--2\n"),
    ("csv", "/nowhere", ""),
    ("table", TODO, "due                        left        importance\n"
                    "-------------------------  ----------  ----------\n"
                    "2026-12-20T09:30:00+02:00  P7DT19H30M           2\n"),
    ("table", RECORD, 'text                tags     inf  nan  none\n'
                      '------------------  -------  ---  ---  ----\n'
                      'Say "hi", then\\ngo  ["a,b"]  inf  NaN\n'),
])
def test_output_formats(config, fmt, expr, printed):
    r = cli("q", expr, "--config", config, "--now", NOW, "--format", fmt)
    assert (r.returncode, r.stdout, r.stderr) == (0, printed, "")


def test_json_and_csv_outputs_parse(config):
    for expr in (RECORD, TODO, "/work/*", "/work/1/*<attachment>::::size"):
        out = cli("q", expr, "--config", config, "--now", NOW, "--format", "json").stdout
        data = json.loads(out)
        lines = cli("q", expr, "--config", config, "--now", NOW, "--format", "jsonl").stdout
        assert [json.loads(line) for line in lines.splitlines()] == data
        text = cli("q", expr, "--config", config, "--now", NOW, "--format", "csv").stdout
        header, *body = csv.reader(io.StringIO(text))
        assert len(body) == len(data)
        if isinstance(data[0], dict):
            assert header == list(data[0]) and body[0][0] == str(data[0][header[0]])
    header, row = csv.reader(io.StringIO(cli("q", RECORD, "--config", config,
                                             "--format", "csv").stdout))
    assert row[:2] == ['Say "hi", then\ngo', '["a,b"]']


def test_tabular_rows_spread_records_over_their_fields_in_first_seen_order():
    results = [{"a": 1, "b": None}, "loose", {"c": [1, {"x": float("-inf")}], "a": 2.5}]
    assert rows(results) == [["a", "b", "value", "c"],
                             ["1", "", "", ""],
                             ["", "", "loose", ""],
                             ["2.5", "", "", '[1, {"x": "-inf"}]']]


def test_table_cuts_long_cells_and_fits_the_terminal():
    long = "x" * 60
    wide = "\u65e5\u672c\u8a9e" * 3          # nine characters, eighteen columns
    lines = table_lines([{"k": long, "w": wide, "n": 7}])
    assert lines[2] == "x" * (TABLE_CELL_WIDTH - 1) + "\u2026  " + wide + "  7"
    narrow = table_lines([{"k": long, "w": wide}], terminal_width=30)
    assert all(len(line) <= 30 for line in narrow[:2])
    assert narrow[2].endswith("\u2026")


def test_query_from_a_file_or_standard_input(config, tmp_path):
    query = tmp_path / "q.brask"
    query.write_text('/work/* | record("jot", ::summary, "n", 1)\n')
    want = '{"jot": "Plan", "n": 1}\n{"jot": "Retro", "n": 1}\n'
    r = cli("q", "-f", str(query), "--config", config, "--format", "jsonl")
    assert (r.returncode, r.stdout, r.stderr) == (0, want, "")
    r = cli("q", "-f", "-", "--config", config, "--format", "jsonl", input=query.read_text())
    assert (r.returncode, r.stdout) == (0, want)
    r = cli("q", "-f", str(tmp_path / "none.brask"), "--config", config)
    assert r.returncode == 2 and r.stderr.startswith(f"cannot read query file {tmp_path}")
    query.write_bytes(b"= '\xff'")
    r = cli("q", "-f", str(query), "--config", config)
    assert r.returncode == 2 and "is not UTF-8" in r.stderr
    r = cli("q", "/work/*", "-f", str(query), "--config", config)
    assert r.returncode == 2 and "not both" in r.stderr


def test_e_exits_4_on_an_empty_result(config):
    r = cli("q", "-e", "/nowhere", "--config", config, "--format", "json")
    assert (r.returncode, r.stdout, r.stderr) == (4, "[]\n", "")
    assert cli("q", "-e", "/work/*", "--config", config).returncode == 0
    assert cli("q", "/nowhere", "--config", config).returncode == 0


def test_a_closed_pipe_ends_quietly(config):
    env = dict(os.environ, PYTHONPATH=PACKAGE_PARENT)
    p = subprocess.Popen([sys.executable, "-m", "kiv", "q", "//*", "--config", config],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    p.stdout.close()          # the reader is gone before the first result is written
    err = p.stderr.read()
    assert (p.wait(), err) == (0, b"")
    # The same through a shell pipeline, as users meet it.
    script = f"{sys.executable} -m kiv q '//*' --config {config} | head -1"
    r = subprocess.run(["sh", "-c", script], capture_output=True, text=True, env=env)
    assert (r.returncode, r.stdout, r.stderr) == (0, "misc\n", "")


@pytest.fixture(scope="module")
def history(tmp_path_factory):
    """A vault of three states a day apart: profiles old, then mid, then new."""
    tmp = tmp_path_factory.mktemp("history")
    day = 86_400 * 10**9
    base = 1_796_000_000 * 10**9          # 2026-11-30T00:53:20Z
    facts = [[vault_fact()], [], []]
    for n, name in enumerate(("old", "mid", "new")):
        facts[n] += [fact("kiv/profile", entry_id(n + 1), {"name": name}),
                     fact("core/path", entry_id(n + 1), {"path": f"profiles/{name}",
                                                          "linked": True})]
    write_vault(tmp / "vault", states=[state(*f, created_at_ns=base + n * day)
                                       for n, f in enumerate(facts)])
    config = tmp / "config.toml"
    config.write_text(f'vault = "{tmp}/vault"\n')
    return str(config)


def test_states_lists_the_chain_newest_first(history):
    r = cli("states", "--config", history)
    assert r.returncode == 0 and r.stderr == ""
    header, rule, *lines = r.stdout.splitlines()
    assert header.split() == ["at", "hash", "created", "facts"]
    assert [line.split()[0] for line in lines] == ["~0", "~1", "~2"]
    assert [line.split()[2:] for line in lines] == [
        ["2026-12-02T00:53:20Z", "2"], ["2026-12-01T00:53:20Z", "2"],
        ["2026-11-30T00:53:20Z", "3"]]
    # Each name and each short hash reads the state it stands for.
    short = lines[1].split()[1]
    assert len(short) == 12
    for ref in ("~1", short):
        assert cli("q", "/*", "--config", history, "--at", ref).stdout == "mid\nold\n"
    full = json.loads(cli("states", "--config", history, "--limit", "1",
                          "--format", "json").stdout)
    assert len(full) == 1 and full[0]["at"] == "~0" and len(full[0]["hash"]) == 64
    assert full[0]["created"] == "2026-12-02T00:53:20Z" and full[0]["facts"] == 2
    assert cli("states", "--config", history, "--limit", "-1").returncode == 2
    missing = cli("states", "--config", history + ".nope")
    assert missing.returncode == 3 and "given with --config" in missing.stderr


def test_repl_reads_queries_from_a_pipe(history):
    script = "/*\n.format jsonl\n/*<profile> | record(\n  \"name\", :::name)\n/x | [1]\n.at ~2\n/*\n"
    r = cli("repl", "--config", history, input=script)
    assert r.stdout == ('mid\nnew\nold\n{"name": "mid"}\n{"name": "new"}\n{"name": "old"}\n'
                        '~2\n"old"\n')
    assert r.stderr.startswith("brask: parse error: ")
    assert r.returncode == 1          # a query failed and nobody was watching


def test_incomplete_input_goes_on():
    for text, more in [("/work/*", False), ("/work/* |", True), ("/* | record(", True),
                       ("= 'a (b'", False), ('= "a \\" (b"', False), ("= 'open", True),
                       ("/work/*[::tags", True), ("/work/* \\", True)]:
        assert incomplete(text) == more, text


def test_repl_through_a_terminal(history, tmp_path):
    """The prompt as a person meets it: line editing through readline, multi-line input, the
    dot commands and a history kept between sessions."""
    hist = tmp_path / "hist"
    env = dict(os.environ, PYTHONPATH=PACKAGE_PARENT, TERM="dumb", KIV_HISTORY=str(hist))
    pid, fd = pty.fork()
    if pid == 0:
        os.execvpe(sys.executable, [sys.executable, "-m", "kiv", "repl", "--config", history,
                                    "--now", NOW], env)
    transcript = []

    def until(text, since=0, timeout=20):
        """The output from offset `since` on, once it ends with `text`."""
        deadline = time.monotonic() + timeout
        while not ("".join(transcript)[since:].endswith(text)
                   and len("".join(transcript)) > since):
            left = deadline - time.monotonic()
            assert left > 0, f"no {text!r} in {''.join(transcript)!r}"
            if select.select([fd], [], [], left)[0]:
                try:
                    transcript.append(os.read(fd, 4096).decode("utf-8", "replace")
                                      .replace("\r\n", "\n"))
                except OSError:
                    break
        return "".join(transcript)[since:]

    def send(line, expect="kiv> "):
        before = len("".join(transcript))
        os.write(fd, line.encode() + b"\r")
        return until(expect, before)

    until("kiv> ")
    assert "mid\nnew\nold\n" in send("/*")
    send("/*<profile> |", expect="...> ")
    assert "mid\nnew\nold\n" in send("  :::name")
    send(".format json")
    assert '[\n  "mid",\n  "new",\n  "old"\n]' in send("/*")
    assert "~1" in send(".at ~1")
    out = send("/*")
    assert '"mid"' in out and '"new"' not in out
    # Up-arrow recalls the previous line through readline.
    assert '"mid"' in send("\x1b[A")
    assert "2026-12-12T12:00:00Z" in send(".now")
    assert "unknown format" in send(".format xml")
    assert ".states" in send(".help")
    assert "~0" in send(".states 2")
    # Ctrl-C drops a half-typed query, and the prompt stays.
    send("/* | record(", expect="...> ")
    before = len("".join(transcript))
    # The key is sent again if no prompt comes back: on a loaded machine the first one can
    # arrive while readline is still switching the terminal's modes, and be lost there.
    for attempt in range(3):
        os.write(fd, b"\x03")
        try:
            until("kiv> ", before, timeout=10)
            break
        except AssertionError:
            if attempt == 2:
                raise
    assert '"old"' in send("/*")
    os.write(fd, b"\x04")
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    assert os.waitstatus_to_exitcode(status) == 0
    assert "/*" in hist.read_text().splitlines()
    assert stat.S_IMODE(os.stat(hist).st_mode) == 0o600


class _Tty(io.StringIO):
    def __init__(self, tty):
        super().__init__()
        self.tty = tty

    def isatty(self):
        return self.tty


def test_progress_line_shows_on_a_terminal_after_a_delay():
    clock = [0.0]
    for tty, mode, shown in [(True, "auto", True), (False, "auto", False),
                             (False, "always", True), (True, "never", False)]:
        stream = _Tty(tty)
        with Progress("catching up", unit="states", mode=mode, stream=stream,
                      clock=lambda: clock[0]) as p:
            clock[0] = 0.5
            p.update(10, 1000)              # too early: the work may end soon
            if mode == "auto":
                assert stream.getvalue() == ""
            clock[0] = 2.0
            p.update(400, 1000)
            clock[0] = 2.05
            p.update(401, 1000)             # redrawn at most ten times a second
            clock[0] = 4.0
            p.update(1000, 1000)
        text = stream.getvalue()
        assert bool(text) == shown, (tty, mode)
        if shown:
            # "always" shows the line from the first update on.
            first = "\rcatching up: 10 of 1000 states (1%), 20/s, 0:50 left" * (mode == "always")
            assert text == (first + "\rcatching up: 400 of 1000 states (40%), 200/s, 0:03 left"
                            "\rcatching up: 1000 of 1000 states (100%), 250/s" + " " * 9 + "\n")
        clock[0] = 0.0


def test_progress_line_of_a_rebuild_and_a_catch_up(tmp_path):
    root = tmp_path / "vault"
    write_vault(root, states=[
        state(vault_fact(), *[fact("kiv/jot", entry_id(1), {"n": i}) for i in range(1500)]),
        state(fact("kiv/profile", entry_id(2), {"name": "p"}),
              fact("core/path", entry_id(2), {"path": "profiles/p", "linked": True})),
    ])
    config = tmp_path / "config.toml"
    config.write_text(f'vault = "{root}"\n')
    line = r"\r{} the index: (\d+) of (\d+) facts \(\d+%\), state (\d+) of (\d+), \d+/s[^\r\n]*"
    r = cli("q", "/*", "--config", str(config), "--progress", "always")
    assert (r.returncode, r.stdout) == (0, "p\n")
    draws = re.findall(line.format("rebuilding"), r.stderr)
    assert r.stderr.endswith("\n") and len(draws) >= 2
    assert draws[-1] == ("1503", "1503", "2", "2")
    # A state appended later is caught up, in a line of its own; a pipe sees nothing unasked.
    write_vault(root, states=[state(fact("kiv/profile", entry_id(3), {"name": "q"}),
                                    fact("core/path", entry_id(3),
                                         {"path": "profiles/q", "linked": True}))])
    r = cli("states", "--config", str(config), "--progress", "always", "--limit", "1")
    assert r.returncode == 0
    assert re.findall(line.format("catching up"), r.stderr)[-1] == ("2", "2", "1", "1")
    write_vault(root, states=[state(fact("kiv/jot", entry_id(4), {}))])
    for mode in ("auto", "never"):
        r = cli("q", "/*", "--config", str(config), "--progress", mode)
        assert (r.returncode, r.stderr) == (0, "")

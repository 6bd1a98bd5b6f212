"""The examples of docs/brask.md, run against the demo vault and compared with their outputs.

In the guide a ```brask block holds one query; the block right after it is either ```output,
the results as `python3 -m kiv q` prints them, or ```error, the message of the ValueError the
query raises. ```python blocks are doctests with `kiv` and the demo `config` at hand.
A ```console block is a shell session: each line starting with "$ " is a command run by `sh`
with `kiv` on the PATH and KIV_CONFIG naming the demo vault, the lines after it its standard
output; lines starting with "> " right after a command continue it (a here-document). The
commands of one block run one after another in one fresh directory.

After a deliberate change of behaviour, `python3 tests/test_docs.py --update` rewrites the
output blocks from what the code now gives; review the diff before committing it.
"""

import csv
import doctest
import io
import json
import os
import re
import stat
import subprocess
import sys
import tempfile

import pytest

import kiv
from kiv._cli import format_result

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GUIDE = os.path.join(ROOT, "docs", "brask.md")
NOW = "2026-12-12T12:00:00Z"

sys.path.insert(0, os.path.join(ROOT, "scripts"))
from demo import build_demo  # noqa: E402

FENCE = re.compile(r"^```(\w*)\n(.*?)^```\n", re.S | re.M)


def blocks(text):
    """(info string, body, start offset, end offset) of every fenced block, in order."""
    return [(m.group(1), m.group(2), m.start(), m.end()) for m in FENCE.finditer(text)]


def examples(text):
    """(query, kind, expected lines) for every brask block and the block that follows it."""
    found = []
    bs = blocks(text)
    for i, (info, body, _, end) in enumerate(bs):
        if info != "brask":
            continue
        nxt = bs[i + 1] if i + 1 < len(bs) else None
        if nxt is None or nxt[0] not in ("output", "error") or text[end:nxt[2]].strip():
            raise AssertionError(f"the query {body!r} is not followed by an output or error block")
        found.append((body.rstrip("\n"), nxt[0], nxt[1]))
    return found


def run(query, config):
    """What the guide shows for a query: ("output", printed lines) or ("error", message)."""
    try:
        results = kiv.q(query, config=config, now=NOW)
    except ValueError as e:
        return "error", f"{e}\n"
    return "output", "".join(format_result(r) + "\n" for r in results)


@pytest.fixture(scope="module")
def config(tmp_path_factory):
    return build_demo(tmp_path_factory.mktemp("demo"))


def session(body):
    """(command, expected output) for every command of a console block."""
    steps = []
    for line in body.splitlines(keepends=True):
        if line.startswith("$ "):
            steps.append([line[2:].rstrip("\n"), ""])
        elif line.startswith("> ") and steps and not steps[-1][1]:
            steps[-1][0] += "\n" + line[2:].rstrip("\n")
        elif not steps:
            raise AssertionError(f"console block does not start with a command: {body!r}")
        else:
            steps[-1][1] += line
    return [tuple(s) for s in steps]


def run_session(body, config, bin_dir):
    """The outputs of a console block's commands, as `sh` runs them."""
    package = os.path.dirname(os.path.dirname(os.path.abspath(kiv.__file__)))
    env = dict(os.environ, KIV_CONFIG=config, PATH=bin_dir + os.pathsep + os.environ["PATH"],
               PYTHONPATH=package)
    outputs = []
    with tempfile.TemporaryDirectory() as cwd:
        for command, _ in session(body):
            r = subprocess.run(["sh", "-c", command], capture_output=True, text=True,
                               encoding="utf-8", env=env, cwd=cwd, check=False)
            outputs.append(r.stdout)
    return outputs


@pytest.fixture(scope="module")
def bin_dir(tmp_path_factory):
    """A directory holding a `kiv` command that runs the package under test."""
    d = tmp_path_factory.mktemp("bin")
    script = d / "kiv"
    script.write_text(f'#!/bin/sh\nexec {sys.executable} -m kiv "$@"\n')
    script.chmod(script.stat().st_mode | stat.S_IXUSR)
    return str(d)


with open(GUIDE, encoding="utf-8") as _f:
    GUIDE_TEXT = _f.read()
EXAMPLES = examples(GUIDE_TEXT)


def test_the_guide_covers_every_topic():
    for heading in ("Paths and axes", "Predicates", "Pipelines", "Aggregates", "Joins",
                    "Dates and durations", "Quantities", "Sorting by locale"):
        assert f"\n## {heading}\n" in GUIDE_TEXT


@pytest.mark.parametrize("query, kind, expected", EXAMPLES, ids=[e[0] for e in EXAMPLES])
def test_example(config, query, kind, expected):
    assert run(query, config) == (kind, expected)


CONSOLE = [b[1] for b in blocks(GUIDE_TEXT) if b[0] == "console"]


@pytest.mark.parametrize("body", CONSOLE, ids=[session(b)[0][0] for b in CONSOLE])
def test_console_session(config, bin_dir, body):
    steps = session(body)
    outputs = run_session(body, config, bin_dir)
    for (command, expected), out in zip(steps, outputs):
        assert (command, out) == (command, expected)
        if "--format json " in command + " ":
            json.loads(out)
        if "--format jsonl" in command:
            [json.loads(line) for line in out.splitlines()]
        if "--format csv" in command:
            assert len({len(row) for row in csv.reader(io.StringIO(out))}) == 1


def test_the_guide_shows_every_output_format():
    commands = " ".join(c for body in CONSOLE for c, _ in session(body))
    for fmt in ("json", "jsonl", "csv", "tsv", "table"):
        assert f"--format {fmt} " in commands + " "
    for flag in ("-f -", "-f due.brask", "-e ", "| head", "kiv states", "kiv repl"):
        assert flag in commands


@pytest.mark.parametrize("verb", ["q", "states", "repl"])
def test_the_examples_of_help_run(config, bin_dir, verb):
    """Every example line of `kiv VERB --help` runs against the demo vault without a failure."""
    r = subprocess.run([sys.executable, "-m", "kiv", verb, "--help"], capture_output=True,
                       text=True, check=True)
    examples = [line.strip() for line in r.stdout.split("examples:\n")[1].split("\n\n")[0]
                .splitlines()]
    assert len(examples) >= 3
    body = "".join(f"$ {e}\n" for e in examples)
    package = os.path.dirname(os.path.dirname(os.path.abspath(kiv.__file__)))
    env = dict(os.environ, KIV_CONFIG=config, PYTHONPATH=package,
               PATH=bin_dir + os.pathsep + os.environ["PATH"])
    with tempfile.TemporaryDirectory() as cwd:
        for command, _ in session(body):
            r = subprocess.run(["sh", "-c", command], capture_output=True, text=True, env=env,
                               cwd=cwd, stdin=subprocess.DEVNULL, check=False)
            assert (command, r.returncode, r.stderr) == (command, 0, "")


def test_python_examples(config):
    parser = doctest.DocTestParser()
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    for n, (info, body, _, _) in enumerate(b for b in blocks(GUIDE_TEXT) if b[0] == "python"):
        test = parser.get_doctest(body, {"config": config}, f"python block {n + 1}", GUIDE, 0)
        runner.run(test)
    assert runner.summarize(verbose=False).failed == 0


def update(config, bin_dir):
    """Rewrites every output and error block and every console output of the guide from the
    current results."""
    out, pos = [], 0
    bs = blocks(GUIDE_TEXT)
    for i, (info, body, start, end) in enumerate(bs):
        if info in ("output", "error") and i > 0 and bs[i - 1][0] == "brask":
            kind, text = run(bs[i - 1][1].rstrip("\n"), config)
            out.append(GUIDE_TEXT[pos:start] + f"```{kind}\n{text}```\n")
            pos = end
        elif info == "console":
            outputs = run_session(body, config, bin_dir)
            text = "".join("$ " + c.replace("\n", "\n> ") + "\n" + o
                           for (c, _), o in zip(session(body), outputs))
            out.append(GUIDE_TEXT[pos:start] + f"```console\n{text}```\n")
            pos = end
    out.append(GUIDE_TEXT[pos:])
    with open(GUIDE, "w", encoding="utf-8") as f:
        f.write("".join(out))


if __name__ == "__main__" and sys.argv[1:] == ["--update"]:
    with tempfile.TemporaryDirectory() as tmp:
        bin_dir = os.path.join(tmp, "bin")
        os.mkdir(bin_dir)
        with open(os.path.join(bin_dir, "kiv"), "w") as f:
            f.write(f'#!/bin/sh\nexec {sys.executable} -m kiv "$@"\n')
        os.chmod(os.path.join(bin_dir, "kiv"), 0o755)
        update(build_demo(tmp), bin_dir)

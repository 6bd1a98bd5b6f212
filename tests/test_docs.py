"""The examples of docs/brask.md, run against the demo vault and compared with their outputs.

In the guide a ```brask block holds one query; the block right after it is either ```output,
the results as `python3 -m kiv q` prints them, or ```error, the message of the ValueError the
query raises. ```python blocks are doctests with `kiv` and the demo `config` at hand.

After a deliberate change of behaviour, `python3 tests/test_docs.py --update` rewrites the
output blocks from what the code now gives; review the diff before committing it.
"""

import doctest
import os
import re
import sys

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


def test_python_examples(config):
    parser = doctest.DocTestParser()
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    for n, (info, body, _, _) in enumerate(b for b in blocks(GUIDE_TEXT) if b[0] == "python"):
        test = parser.get_doctest(body, {"config": config}, f"python block {n + 1}", GUIDE, 0)
        runner.run(test)
    assert runner.summarize(verbose=False).failed == 0


def update(config):
    """Rewrites every output and error block of the guide from the current results."""
    out, pos = [], 0
    bs = blocks(GUIDE_TEXT)
    for i, (info, body, start, end) in enumerate(bs):
        if info in ("output", "error") and i > 0 and bs[i - 1][0] == "brask":
            kind, text = run(bs[i - 1][1].rstrip("\n"), config)
            out.append(GUIDE_TEXT[pos:start] + f"```{kind}\n{text}```\n")
            pos = end
    out.append(GUIDE_TEXT[pos:])
    with open(GUIDE, "w", encoding="utf-8") as f:
        f.write("".join(out))


if __name__ == "__main__" and sys.argv[1:] == ["--update"]:
    import tempfile
    with tempfile.TemporaryDirectory() as tmp:
        update(build_demo(tmp))

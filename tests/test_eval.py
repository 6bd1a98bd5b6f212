"""Queries end to end through kiv.q over one small vault, grouped by construct."""

import datetime

import pytest

import kiv
from kivvault import KivVault, todo

UTC = datetime.timezone.utc


@pytest.fixture(scope="module")
def config(tmp_path_factory):
    # Node order: ^, default, --default--1 (with its attachment, two todos, bookmark),
    # --default--2, --default--3, work, --work--1, space, notes, a.md, sub, sub/b.md, cats,
    # ::proj, ::proj::a, tags, ..blue, ..red.
    b = KivVault()
    b.profile("default")
    b.profile("work", jots_frozen=True, default_space="notes")
    j1 = b.jot("default", 1, text="Alpha note ..red\n!!intro part\nmore\n", tags=["red"],
               categories=["proj::a"], bookmarks=["intro"],
               todos=[todo("??call", due="2024-05-01"), todo("??done", done=True)])
    # Two references to the same jot: a plain one (edge "ref") and one labelled by its category
    # (edge "extends").
    b.jot("default", 2, text="Beta", tags=["red", "blue"],
          references=[{"entry": j1, "as": "see"},
                      {"entry": j1, "as": "extends", "category": "rel::extends"}])
    b.jot("default", 3, text="Gamma")
    b.jot("work", 1, tags=["blue"], file_references=["a.md"])
    b.file("notes", "a.md", text="file a")
    b.file("notes", "sub/b.md", text="file b")
    b.attachment(j1, "doc.pdf", size=1234, extracted_text="pdf text")
    return b.write(tmp_path_factory.mktemp("eval"))


def run(config, query):
    return kiv.q(query, config=config, now="2025-01-01T00:00:00Z")


D1, D2, D3, W1 = "--default--1", "--default--2", "--default--3", "--work--1"

CASES = {
    "axes": [
        ("/*", ["default", "work", "space", "cats", "tags"]),
        ("/default/*", [D1, D2, D3]),
        ("/default/1/*", [D1 + ";;doc.pdf", D1 + "??1", D1 + "??2", D1 + "#intro"]),
        ("//1", [D1, D1 + "??1", W1]),
        ("//?1", [D1, W1]),
        ("//!1", [D1 + "??1"]),
        ("/default/1 \\ *", ["default"]),
        ("/default/1 \\\\ *", ["default", "^"]),
        ("/default/2 >*", [D3]),
        ("/default/2 <*", [D1]),
        ("/default/3 <<*", [D1, D2]),
        ("/default/3 <<?*", [D2]),
        ("/default/1 >>?*", [D2]),
        ("/default/2 -> *", [D1]),
        ("/default/1 <- *", [D2, "..red"]),
        ("/default/1 <- ref", [D2]),
        ("/default/1 -> cat", ["::proj::a"]),
        ("/tags/red -> *", [D1, D2]),
        ("/work/1 -> file", ["///notes/a.md"]),
        ("/space/notes/*", ["///notes/a.md", "sub"]),
    ],
    "edges seen by step predicates": [
        # A predicate sees one candidate per edge, with that edge as $-; the state records the
        # first accepted edge.
        ("/default/2 -> *[$-::as = 'extends']", [D1]),
        ("/default/2 -> *[$-::category = 'rel::extends']", [D1]),
        ("/default/2 -> *[$- = 'extends']", [D1]),
        ("/default/2 -> *[$-::as = 'see']", [D1]),
        ("/default/2 -> *[$-::as = 'nothing']", []),
        ("/default/2 -> *[$-::as = 'extends'] | @-::as", [["see"]]),
        ("/default/2 -> extends | @-::as", [["extends"]]),
        ("/default/1 <- *[$-::as = 'extends']", [D2]),
        ("/default/1 -- *[$-::as = 'extends']", [D2]),
        ("/default/2 -- *[$-::category = 'rel::extends']", [D1]),
        ("/default/2 -> *[2]", [D1]),
        ("/default/2 -> ref[2]", []),
        # Two routes to one node: its arrived edges are the union of theirs.
        ("/default/2 (-> ref | -> extends) | @-", [["ref", "extends"]]),
    ],
    "node tests and predicates": [
        ("//*<jot>", [D1, D2, D3, W1]),
        ("//*<jot && !orphan>", [D1]),
        ("//*<frozen>", ["work", W1]),
        ("/default/*[1]", [D1]),
        ("/default/*[-1]", [D3]),
        ("/default/*[0]", []),
        ("/default/*[2..]", [D2, D3]),
        ("/default/*[..-2]", [D1, D2]),
        ("/default/*[3..2]", []),
        ("/default/*[::summary = 'Beta']", [D2]),
        ("/default/*[::summary = 'Beta' || ::summary = 'Gamma']", [D2, D3]),
        ("/default/*[::tags = 'blue']", []),
        ("/default/*[/*]", [D1]),
        ("/default/*[!/*]", [D2, D3]),
        ("//*a*", ["default", "space", "///notes/a.md", "cats", "::proj::a", "tags"]),
    ],
    "groups and reach": [
        ("^ (/*){2} @| count()", [8]),
        ("(/*)*", ["^", "default", "work", "space", "cats", "tags", D1, D2, D3, W1, "notes", "::proj",
                   "..blue", "..red", D1 + ";;doc.pdf", D1 + "??1", D1 + "??2", D1 + "#intro",
                   "///notes/a.md", "sub", "::proj::a", "///notes/sub/b.md"]),
        ("/default/2 (-> *)+", [D1, "::proj::a"]),
    ],
    "projections and values": [
        ("/default/*::summary", ["Alpha note", "Beta", "Gamma"]),
        ("/default/*::tags", [["red"], ["blue", "red"], []]),
        ("/default/*::nothing", [None, None, None]),
        ("/default/1/*<attachment>::::size", ["1234 B"]),
        ("/default/1/doc.pdf::", ["pdf text"]),
        ("/default/1/intro::", ["!!intro part\nmore\n"]),
        ("/default/1/*<todo>::raw", ["??call", "??done"]),
        ("/default/1/1::due", [datetime.datetime(2024, 5, 1, tzinfo=UTC)]),
        ("/default/*:::index", [1, 2, 3]),
        ("^:::name-path", ["/"]),
        ("/default/1::summary || /default/1:::name", ["Alpha note"]),
        ("/default/1 || /default/1", [D1]),
    ],
    "stages, registers and captures": [
        ("/default/* | [::summary =~ '^(\\w)(\\w+)'] | $2", ["lpha", "eta", "amma"]),
        ("/default/* | [::summary =~ '^(\\w)(\\w+)'] | [$1 = 'B'] | $2", ["eta"]),
        ("/default/* | [$ord = 3]", [D3]),
        ("/default/* | :::name | . | $.", ["1", "2", "3"]),
        ("/default/1 | .n(/*) | $.n", [4]),
        ("/default/1 | .n(/*::raw) | $.n", [[None, "??call", "??done", None]]),
        ("/default/1 | .a(1) | .(2) | .a(3) | %%.", [{"a": 3, "#2": 2}]),
        ("/default/1 | .x(:::name) | %.", [{"x": "1"}]),
        ("/default/* | ::tags | ...", ["red", "blue", "red"]),
        ("/default/* | ::tags | ...?", ["red", "blue", "red", None]),
        ("/default/1 | /*<todo>", [D1 + "??1", D1 + "??2"]),
    ],
    "regular expressions that give up at their match limit": [
        # Undecided: neither =~ nor !~ holds, and a substitution gives null.
        (f"= ('{'a' * 30}X' =~ ~((a|a)*c|X))", [False]),
        (f"= '{'a' * 30}X' | [$_ =~ ~((a|a)*c|X)] @| count()", [0]),
        (f"= ('{'a' * 30}X' !~ ~((a|a)*c|X))", [False]),
        (f"= '{'a' * 30}X' | [$_ !~ ~((a|a)*c|X)] @| count()", [0]),
        (f"= '{'a' * 30}X' | s/(a|a)*c|X/-/g", [None]),
    ],
    "aggregates and shapes": [
        ("/default/* @| count()", [3]),
        ("/default/* @| first()", [None]),
        ("/default/* @| reverse()", [None, None, None]),
        ("/default/* @| sort_by(::summary)", [D1, D2, D3]),
        ("/default/* @| top(1, :::index)", [D3]),
        ("/default/* @| bottom(2, :::index)", [D1, D2]),
        ("/default/* | :::name @| sort()", ["1", "2", "3"]),
        ("//*<jot> @| group(::::profile) | $.profile", ["default", "work"]),
        ("//*<jot> @| group(::::profile) @| ungroup()", [D1, D2, D3, W1]),
        ("/default/* | :::index @| window(2)", [[1], [1, 2], [2, 3]]),
        ("/default/* | :::index @| window(-1..1)", [[1, 2], [1, 2, 3], [2, 3]]),
        ("/default/* | :::index @| shift(1)", [None, 1, 2]),
        ("/default/* | :::index @| shift(-1)", [2, 3, None]),
        ("/nothing @| count()", [0]),
    ],
    "offsets at the ends of the integer range": [
        # Positions plus offsets neither wrap around nor overflow; they are clipped.
        ("/default/* | :::index @| window(0..9223372036854775807)", [[1, 2, 3], [2, 3], [3]]),
        ("/default/* | :::index @| window(-9223372036854775808..9223372036854775807)",
         [[1, 2, 3]] * 3),
        ("/default/* | :::index @| window(9223372036854775807..)", [[], [], []]),
        ("/default/* | :::index @| window(..-9223372036854775808)", [[], [], []]),
        ("/default/* | :::index @| window(-9223372036854775808..)", [[1, 2, 3]] * 3),
        ("/default/* | :::index @| window(9223372036854775807)", [[1], [1, 2], [1, 2, 3]]),
        ("/default/* | :::index @| shift(9223372036854775807)", [None, None, None]),
        ("/default/* | :::index @| shift(-9223372036854775808)", [None, None, None]),
        ("/default/* @| top(9223372036854775807, :::index)", [D3, D2, D1]),
        ("/default/*[9223372036854775807]", []),
        ("/default/*[-9223372036854775808]", []),
        ("/default/*[-9223372036854775808..9223372036854775807]", [D1, D2, D3]),
        ("/default/*[9223372036854775807..]", []),
        ("/default/*[..-9223372036854775808]", []),
        ("/default/* @| [-9223372036854775808]", []),
        ("/default/* @| [-9223372036854775808..-3]", [D1]),
        ("/default/* @| [3..9223372036854775807]", [D3]),
    ],
    "joins and outer scopes": [
        ("/default/* <=> /default/*[:::index = $$:::index + 1] | $*1:::name", ["2", "3"]),
        ("/default/* <=> ?/default/*[:::index = $$:::index + 1] | $*1", [True, True, None]),
        # An expression head gives a value-shaped result: the joined context is empty.
        ("/default/* <=> = 8 @| count()", [0]),
        ("/default/* <=>? = 8 @| count()", [3]),
        # One level out of a step predicate is the capsa the path starts from.
        ("/default/* | ^/default/*[:::index = $$:::index + 1]", [D2, D3]),
        ("/default/* | .n(^/default/*[:::index > $$:::index]) | $.n", [2, 1, 0]),
        # A subquery with a join of its own: its pipeline reads its own joined slots.
        ("/default | .p(/1 <=> ^/default/*[:::index = $$:::index + 1] | $*1:::name) | $.p",
         ["2"]),
        ("/default/1 | .p(^/work/* <=> ^/default/*[:::index = $$:::index] | $*1) | $.p",
         [True]),
    ],
    "conversions": [
        ("= now() - now()", [datetime.timedelta(0)]),
        ("= now()", [datetime.datetime(2025, 1, 1, tzinfo=UTC)]),
        ("= '2024-01-01T10:00:00+05:30' + 'PT0S'",
         [datetime.datetime(2024, 1, 1, 10, 0, tzinfo=datetime.timezone(datetime.timedelta(hours=5, minutes=30)))]),
        ("= 1 + 2", [3]),
    ],
}


@pytest.mark.parametrize("query, expected", [c for cases in CASES.values() for c in cases])
def test_query(config, query, expected):
    assert run(config, query) == expected


def test_results_are_nodes_or_values(config):
    nodes = run(config, "/default/*")
    assert all(isinstance(n, str) for n in nodes)
    values = run(config, "/default/*:::id")
    assert all(isinstance(v, int) for v in values)

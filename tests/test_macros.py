"""Fragments and macros end to end through kiv.q: definitions spliced into the query, macros
that read their arguments' syntax trees, and data-aware macros that build the query from the
vault's own data."""

import pytest

import kiv
from kivvault import KivVault, todo


@pytest.fixture(scope="module")
def config(tmp_path_factory):
    b = KivVault()
    b.profile("default")
    b.profile("work")
    b.jot("default", 1, text="Alpha", tags=["red"], todos=[todo("??call", due="2024-05-01")])
    b.jot("default", 2, text="Beta", tags=["red", "blue"])
    b.jot("default", 3, text="Gamma")
    b.jot("work", 1, text="Delta", tags=["blue"])
    return b.write(tmp_path_factory.mktemp("macros"))


def run(config, query):
    return kiv.q(query, config=config, now="2025-01-01T00:00:00Z")


D1, D2, D3, W1 = "--default--1", "--default--2", "--default--3", "--work--1"

CASES = [
    # fragments: query, predicate and pipeline shapes, with parameters
    ("def &jots: /*<profile>/* ; &jots", [D1, D2, D3, W1]),
    ("def &in($p): /*[:::name = $p]/* ; &in('work')", [W1]),
    ("def &tagged($t): [<- *:::name = $t] ; /default/*&tagged('blue')", [D2]),
    ("def &upper: | upper() ; /default/*::summary | &upper", ["ALPHA", "BETA", "GAMMA"]),
    ("def &n: @| count() ; /default/* @| &n", [3]),
    # a glued quantifier repeats the spliced navigation, nearest nodes first
    ("def &down: /* ; /default&down+", [D1, D2, D3, D1 + "??1"]),
    # pure macros read the form and the attributes of their arguments
    ("macro &both($a, $b): ^ | \"${/a::form} || ${/b::form}\" ; &both(/default/3, /work/1)",
     [D3, W1]),
    ("macro &kids($p): ^/p//step[1]::matcher | \"/${$_}/*\" ; &kids(/work)", [W1]),
    ("macro &count(@xs): ^/xs/* @| count() | \"${$_}\" ; = &count(1, 2, 3) + 1", [4]),
    ("macro &cmp($c): ^/c/parens/compare | \"[${/path::form} ${::op} ${/literal::value}]\" ; "
     "/default/*&cmp((:::index > 1))", [D2, D3]),
    ("macro &key($c): ^/c//projection | \"/*<jot>[::${::key}]\" ; /default&key(::summary)",
     [D1, D2, D3]),
    # a macro expanding to predicates refines the hop before it
    ("macro &first: ^ | '[1]' ; /default/*&first", [D1]),
]


@pytest.mark.parametrize("query,expected", CASES)
def test_fragments_and_macros(config, query, expected):
    assert run(config, query) == expected


def test_data_aware_macro_builds_a_union_from_the_vaults_tags(config):
    q = ("macro &by_tag!: /data/tags/* | \"/tags/'${:::name}'\" @| join(' || ') ; "
         "&by_tag! -> *<jot>")
    # The expansion is a union of the tag nodes; the walk goes on from every branch.
    assert run(config, q) == [D2, W1, D1]


def test_data_aware_macro_builds_a_predicate_from_the_vaults_data(config):
    # The latest due date among the vault's todos becomes a literal of the query.
    q = ("macro &latest_due!: /data//*<todo>::due @| sort() @| [-1] | \"[::due = '${$_}']\" ; "
         "//*<todo>&latest_due! | ::raw")
    assert run(config, q) == ["??call"]


def test_data_aware_macro_sees_the_profiles_of_the_vault(config):
    q = ("macro &profiles!: /data/*<profile> | \"/${:::name}\" @| join(' || ') ; "
         "&profiles! @| count()")
    assert run(config, q) == [2]


@pytest.mark.parametrize("query,message", [
    ("def &x: /a ; def &x: /b ; &x", "fragment '&x' is already defined"),
    ("def &p: | upper() ; &p", "'&p' is a pipeline fragment; invoke it after a pipe"),
    ("macro &m!: /data/tags/* | \"/tags/${:::name}\" ; &m!",
     "macro '&m' expanded to 2 branch-shaped values; space-joined they would read as one path "
     "\u2014 join them into a union (@| join(' || ')) or emit a single group"),
    ("macro &m!: /data ; &m", "macro '&m' is data-aware (its expansion reads the dataset); "
     "invoke it as '&m!(...)'"),
    ("macro &m($a): ^ | '/a' ; &m(1, 2)", "macro '&m' takes 1 argument(s), got 2"),
    ("macro &a: ^ | '/x&b' ; macro &b: ^ | '&a' ; &a",
     "in expansion of '&a' ('/x&b'): query nested more than 64 levels deep"),
])
def test_refusals(config, query, message):
    with pytest.raises(ValueError) as e:
        run(config, query)
    assert str(e.value) == "brask: parse error: " + message


def test_shell_inside_a_macro_is_refused(config):
    with pytest.raises(ValueError) as e:
        run(config, "macro &m: ^ | sh('echo /default') ; &m")
    assert str(e.value) == ("brask: not yet supported: the sh(...) stage runs external commands; "
                            "pass --allow-shell")

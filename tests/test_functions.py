"""Every built-in function through kiv.q: a few representative cases each (the detailed rules
are covered by the C++ unit tests of each family)."""

import datetime

import pytest

import kiv
from kivvault import KivVault

UTC = datetime.timezone.utc
T = "'2024-05-01T10:20:30Z'"


@pytest.fixture(scope="module")
def config(tmp_path_factory):
    b = KivVault()
    b.profile("p")
    for n, text in ((1, "one"), (2, "two\n!!mark body\nend\n"), (3, "three")):
        b.jot("p", n, text=text, bookmarks=["mark"] if n == 2 else [])
    return b.write(tmp_path_factory.mktemp("functions"))


PER_CAPSA = [
    ("= 'héllo World' | upper()", ["HÉLLO WORLD"]),
    ("= 'HÉLLO' | lower()", ["héllo"]),
    ("= '  a b  ' | trim()", ["a b"]),
    ("= 'héllo' | chars()", [5]),
    ("= '  a  b ' | wc()", [2]),
    ("/p/2/mark:: | lines()", [["!!mark body", "end"]]),
    ("= 'a  b c' | words()", [["a", "b", "c"]]),
    ("= 'a,b,,c' | split()", [["a", "b", "", "c"]]),
    ("= 'a;b' | split(';')", [["a", "b"]]),
    ("= 'banana' | s/an/AN/g", ["bANANa"]),
    ("= 'banana' | s/(a)(n)/$2$1/", ["bnaana"]),
    ("= 2.5 | round()", [3]),
    ("= -2.5 | round()", [-3]),
    ("= 2.345 | round(2)", [2.35]),
    ("= ' 4.4 ' | round()", [4]),
    ("= 'x' | round()", [None]),
    ("= -1.5 | floor()", [-2]),
    ("= 1.2 | ceil()", [2]),
    ("= -3 | abs()", [3]),
    ("= null | default('n/a')", ["n/a"]),
    ("= 'x' | default('n/a')", ["x"]),
    ("= 'a' | json()", ['"a"']),
    ("/p/1 | record(:::name, \"n\", 1)", [{"name": "1", "n": 1}]),
    ("/p/1 | rec(\"k\", :::index)", [{"k": 1}]),
    ("= 'a<b' | xml()", ["<item>a&lt;b</item>"]),
    (f"= {T} | datetime()", [datetime.datetime(2024, 5, 1, 10, 20, 30, tzinfo=UTC)]),
    (f"= {T} | epoch()", [1714558830]),
    (f"= {T} | isoformat()", ["2024-05-01T10:20:30"]),
    (f"= {T} | year()", [2024]),
    (f"= {T} | month()", [5]),
    (f"= {T} | day()", [1]),
    (f"= {T} | hour()", [10]),
    (f"= {T} | minute()", [20]),
    (f"= {T} | second()", [30]),
    (f"= {T} | weekday()", [3]),
    (f"= {T} | date()", [datetime.datetime(2024, 5, 1, tzinfo=UTC)]),
    (f"= {T} | isodate()", ["2024-05-01"]),
    (f"= {T} | isomonth()", ["2024-05"]),
    (f"= {T} | isoweek()", ["2024-W18"]),
    (f"= {T} | strftime('%Y/%m')", ["2024/05"]),
    (f"= {T} | tfmt('%H')", ["10"]),
    ("= '01/05/2024' | strptime('%d/%m/%Y')", [datetime.datetime(2024, 5, 1, tzinfo=UTC)]),
    ("= '01/05/2024' | tp('%d/%m/%Y')", [datetime.datetime(2024, 5, 1, tzinfo=UTC)]),
    ("= 90 | seconds()", [datetime.timedelta(seconds=90)]),
    ("= 2 | minutes()", [datetime.timedelta(minutes=2)]),
    ("= 1.5 | hours()", [datetime.timedelta(minutes=90)]),
    ("= 2 | days()", [datetime.timedelta(days=2)]),
    ("= '1h30min' | duration()", [datetime.timedelta(minutes=90)]),
    ("= '1h30min' | td()", [datetime.timedelta(minutes=90)]),
    ("= '3 km' | quantity()", ["3 km"]),
    ("= '3 km' | convert('m')", ["3000 m"]),
    ("= 'abc' | sha256()", ["ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"]),
    ("= 'hi' | base64()", ["aGk="]),
    ("= 'hi?' | base64url()", ["aGk_"]),
    ("= 'hi' | base32()", ["NBUQ===="]),
    ("= 'hi' | crockford32()", ["D1MG"]),
    ("= 'hi' | hex()", ["6869"]),
    ("= 'aGk=' | decode('base64')", ["hi"]),
    ("= '{\"a\": [1, 2]}' | dec('json')", [{"a": [1, 2]}]),
    ("= 'a: 1' | decode('yaml')", [{"a": 1}]),
    ("= 'a = 1' | decode('toml')", [{"a": 1}]),
    ("= '<r><i>1</i><i>2</i></r>' | decode('xml')", [{"i": ["1", "2"]}]),
    ("= '<r><i>1</i><i>2</i></r>' | decode('xml') | xml()", ["<item><i>1</i><i>2</i></item>"]),
    ("= '<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>' | decode('xml')", [None]),
    ("= '<!DOCTYPE a [<!ENTITY e \"x\">]><a>y</a>' | decode('xml')", ["y"]),
    ("= '{\"@x><y>z</y><w\": \"1\", \"@a b\": \"2\", \"@\": \"3\", \"@k\": 4, \"c\": \"4\"}' "
     "| decode('json') | xml()", ['<item k="4"><c>4</c></item>']),
    # Integers beyond int64 and numbers beyond the float range: one rule for the three formats.
    ("= '-9223372036854775809' | decode('json')", [-9.223372036854776e18]),
    ("= '{\"a\": -9999999999999999999}' | decode('json')", [{"a": -1e19}]),
    ("= '[1e400, -1e400, 1e-400]' | decode('json')", [[float("inf"), float("-inf"), 0.0]]),
    ("= '[1e400, -1e400, 1e-400]' | decode('yaml')", [[float("inf"), float("-inf"), 0.0]]),
    ("= 'a = [1e400, -1e400, 1e-400]' | decode('toml')", [{"a": [float("inf"), float("-inf"), 0.0]}]),
    ("= 'a = -9223372036854775809' | decode('toml')", [{"a": -9.223372036854776e18}]),
]

AGGREGATES = [
    ("/p/* | :::index @| count()", [3]),
    ("/p/* | :::index @| sum()", [6]),
    ("/p/* | :::index @| min()", [1]),
    ("/p/* | :::index @| max()", [3]),
    ("/p/* | :::index @| avg()", [2.0]),
    ("/p/* | :::index @| mean()", [2.0]),
    ("/p/* | :::index @| median()", [2]),
    ("/p/* | :::index @| variance()", [pytest.approx(2 / 3)]),
    ("/p/* | :::index @| stddev()", [pytest.approx((2 / 3) ** 0.5)]),
    ("/p/* | :::index @| product()", [6]),
    ("/p/* | :::name @| join(', ')", ["1, 2, 3"]),
    ("/p/* | :::name @| first()", ["1"]),
    ("/p/* | :::name @| last()", ["3"]),
    ("/p/* | :::name @| reverse()", ["3", "2", "1"]),
    ("/p/* | :::name @| sort()", ["1", "2", "3"]),
    ("/p/* | :::name @| unique()", ["1", "2", "3"]),
    ("/p/* @| sort_by(:::index)", ["--p--1", "--p--2", "--p--3"]),
    ("/p/* @| top(2, :::index)", ["--p--3", "--p--2"]),
    ("/p/* @| bottom(1, :::index)", ["--p--1"]),
    ("/p/* @| min_by(:::index)", ["--p--1"]),
    ("/p/* @| max_by(:::index)", ["--p--3"]),
    ("/p/* @| unique_by(::::profile)", ["--p--1"]),
    ("/p/* @| group(::::profile) | $.profile", ["p"]),
    ("/p/* @| group(::::profile) @| ungroup()", ["--p--1", "--p--2", "--p--3"]),
    ("/p/* | :::index @| window(2)", [[1], [1, 2], [2, 3]]),
    ("/p/* | :::index @| shift(1)", [None, 1, 2]),
    # Aggregates in a per-capsa place work on the topic's elements.
    ("= 'a b c' | words() | count()", [3]),
    ("= 'b a' | words() | sort()", [["a", "b"]]),
    ("= 'ёа еб жа' | words() | sort('ru')", [["еб", "ёа", "жа"]]),
    ("= 'ёа еб жа' | words() | sort('ru-x-icu')", [["ёа", "еб", "жа"]]),
    ("/p/* @| group(::::profile) | top(1, :::index) @| ungroup()", ["--p--3"]),
]


@pytest.mark.parametrize("query, expected", PER_CAPSA + AGGREGATES)
def test_function(config, query, expected):
    assert kiv.q(query, config=config) == expected


@pytest.mark.parametrize("query, message", [
    ("/p/* | shift(1)", "brask: not yet supported: pipeline function 'shift' ('shift' uses '@|')"),
    ("/p/* | nosuch()", "brask: not yet supported: pipeline function 'nosuch'"),
    ("/p/* @| upper()", "brask: not yet supported: aggregate function 'upper'"),
    ("/p/* @| sort('not a locale!')", "brask: parse error: sort: 'not a locale!' is not a Unicode locale identifier"
                                       "                          (try ru-RU, de-DE, zh-Hant, ...)"),
])
def test_static_errors(config, query, message):
    with pytest.raises(ValueError) as e:
        kiv.q(query, config=config)
    assert str(e.value) == message

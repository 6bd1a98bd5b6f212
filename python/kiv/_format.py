"""How the command line writes query results: the output formats of `--format`.

Every format writes the results of `kiv.q` (display strings of nodes, or converted values) and
gives each kind of value one rendering, so that the output is always valid for its format:

  value              raw, table, csv/tsv cell          json, jsonl
  text, node         as it is                          a JSON string
  null               null (raw); empty cell            null
  true, false        true, false                       true, false
  integer            decimal                           a JSON number
  finite float       JSON form: 3.5, 3.0, 1e+21        a JSON number
  NaN, infinities    NaN, inf, -inf                    the strings "NaN", "inf", "-inf"
  instant            2026-12-20T09:30:00+02:00         a JSON string of that text
  duration           P7DT19H30M                        a JSON string of that text
  quantity           48213 B                           a JSON string of that text
  list, record       compact JSON of the json column   arrays and objects, nested alike

`raw` prints one result per line: texts as they are, other values as JSON (`null` the value and
the text "null" look alike there; `json` tells them apart).
"""

import csv
import datetime
import io
import json
import math
import unicodedata
import typing
from typing import Any, Dict, List, Optional

_DAY_US = 86_400_000_000
_HOUR_US = 3_600_000_000
_MINUTE_US = 60_000_000
_SECOND_US = 1_000_000

FORMATS = ("raw", "json", "jsonl", "csv", "tsv", "table")

# The column of a result that is not a record, in csv, tsv and table output.
VALUE_COLUMN = "value"
# The widest a table cell grows before it is cut with an ellipsis.
TABLE_CELL_WIDTH = 40
_ELLIPSIS = "\u2026"


def _fraction(microseconds: int) -> str:
    """The fraction of a second after its dot, trailing zeros removed; empty for none."""
    return f".{microseconds:06d}".rstrip("0") if microseconds else ""


def format_instant(value: datetime.datetime) -> str:
    """An instant in the query language's text form.

    The date, the time with its fraction (trailing zeros removed) and the zone: `Z` for UTC,
    otherwise the offset as +HH:MM. A datetime without a zone is shown as the language shows an
    instant written without one: no suffix, and the bare date at midnight.
    """
    offset = value.utcoffset()
    text = f"{value.year:04d}-{value.month:02d}-{value.day:02d}"
    midnight = (value.hour, value.minute, value.second, value.microsecond) == (0, 0, 0, 0)
    if offset is None and midnight:
        return text
    text += f"T{value.hour:02d}:{value.minute:02d}:{value.second:02d}"
    text += _fraction(value.microsecond)
    if offset is None:
        return text
    minutes = offset // datetime.timedelta(minutes=1)
    if minutes == 0:
        return text + "Z"
    sign = "-" if minutes < 0 else "+"
    hours, minutes = divmod(abs(minutes), 60)
    return f"{text}{sign}{hours:02d}:{minutes:02d}"


def format_duration(value: datetime.timedelta) -> str:
    """A duration in ISO 8601 form as the query language writes it: days, hours, minutes and
    seconds (weeks never), `PT0S` for zero, `-P...` for a negative length."""
    total = value // datetime.timedelta(microseconds=1)
    text = "-P" if total < 0 else "P"
    total = abs(total)
    days, rest = divmod(total, _DAY_US)
    hours, rest = divmod(rest, _HOUR_US)
    minutes, rest = divmod(rest, _MINUTE_US)
    seconds, micros = divmod(rest, _SECOND_US)
    if days:
        text += f"{days}D"
    if rest or hours or minutes or total == 0:
        text += "T"
        if hours:
            text += f"{hours}H"
        if minutes:
            text += f"{minutes}M"
        if seconds or micros or total == 0:
            text += f"{seconds}{_fraction(micros)}S"
    return text


def _json_default(value: Any) -> str:
    if isinstance(value, datetime.datetime):
        return format_instant(value)
    if isinstance(value, datetime.timedelta):
        return format_duration(value)
    raise TypeError(f"{type(value).__name__} is not a query result")


def format_result(value: Any) -> str:
    """One result as `raw` prints it: texts as they are, instants and durations in their text
    forms, the non-finite numbers as NaN, inf and -inf, everything else (numbers, booleans,
    null, lists, records) as strict JSON, where nested values are rendered as in `json`."""
    if isinstance(value, str):
        return value
    if isinstance(value, datetime.datetime):
        return format_instant(value)
    if isinstance(value, datetime.timedelta):
        return format_duration(value)
    if isinstance(value, float) and not math.isfinite(value):
        return _float_text(value)
    return json_text(value)


def _float_text(value: float) -> str:
    if math.isnan(value):
        return "NaN"
    if math.isinf(value):
        return "inf" if value > 0 else "-inf"
    return repr(value)


def to_json(value: Any) -> Any:
    """A result as plain JSON data: instants and durations as their texts, non-finite floats as
    the strings "NaN", "inf" and "-inf", lists and records converted element by element."""
    if isinstance(value, float) and not math.isfinite(value):
        return _float_text(value)
    if isinstance(value, (datetime.datetime, datetime.timedelta)):
        return _json_default(value)
    if isinstance(value, list):
        return [to_json(v) for v in value]
    if isinstance(value, dict):
        return {k: to_json(v) for k, v in value.items()}
    return value


def json_text(value: Any) -> str:
    """A result as one line of strict JSON (no NaN, no Infinity)."""
    return json.dumps(to_json(value), ensure_ascii=False, allow_nan=False)


def cell_text(value: Any) -> str:
    """A result, or a field of a record result, as the text of a csv, tsv or table cell."""
    if value is None:
        return ""
    if value is True:
        return "true"
    if value is False:
        return "false"
    if isinstance(value, float):
        return _float_text(value)
    if isinstance(value, (list, dict)):
        return json_text(value)
    return format_result(value)


def rows(results: List[Any]) -> List[List[str]]:
    """The header and the rows of tabular output. Records spread over columns named by their
    fields, in the order the fields are first met; every other result fills the column
    `value`. A record without some column leaves its cell empty."""
    columns: Dict[str, int] = {}
    for r in results:
        for name in (r if isinstance(r, dict) else (VALUE_COLUMN,)):
            columns.setdefault(name, len(columns))
    table = [list(columns)]
    for r in results:
        row = [""] * len(columns)
        if isinstance(r, dict):
            for name, v in r.items():
                row[columns[name]] = cell_text(v)
        else:
            row[columns[VALUE_COLUMN]] = cell_text(r)
        table.append(row)
    return table


def _width(text: str) -> int:
    """Terminal columns of a text: wide East Asian characters take two, combining marks none."""
    w = 0
    for ch in text:
        if unicodedata.combining(ch):
            continue
        w += 2 if unicodedata.east_asian_width(ch) in ("W", "F") else 1
    return w


def _visible(text: str) -> str:
    """A cell's text on one line: line breaks, tabs and other control characters escaped."""
    if text.isprintable():
        return text
    out = []
    for ch in text:
        if ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        elif ch == "\r":
            out.append("\\r")
        elif not ch.isprintable() and ch != " ":
            out.append(f"\\u{ord(ch):04x}")
        else:
            out.append(ch)
    return "".join(out)


def _cut(text: str, width: int) -> str:
    if _width(text) <= width:
        return text
    out, w = [], 0
    for ch in text:
        cw = 0 if unicodedata.combining(ch) else (2 if unicodedata.east_asian_width(ch) in ("W", "F") else 1)
        if w + cw > width - 1:
            break
        out.append(ch)
        w += cw
    return "".join(out) + _ELLIPSIS


def _is_number(text: str) -> bool:
    try:
        float(text)
    except ValueError:
        return False
    return True


def table_lines(results: List[Any], terminal_width: Optional[int] = None) -> List[str]:
    """Aligned columns under a header: cells on one line and cut with `…` past
    TABLE_CELL_WIDTH columns, or narrower when the table must fit `terminal_width`; columns
    that hold only numbers are aligned right."""
    if not results:
        return []
    table = [[_visible(c) for c in row] for row in rows(results)]
    ncols = len(table[0])
    widths = [min(TABLE_CELL_WIDTH, max(_width(row[i]) for row in table)) for i in range(ncols)]
    if terminal_width:
        # Narrow the widest column until the table fits, but never below a readable minimum.
        while sum(widths) + 2 * (ncols - 1) > terminal_width:
            i = max(range(ncols), key=lambda k: widths[k])
            if widths[i] <= 8:
                break
            widths[i] -= 1
    numeric = [all(row[i] == "" or _is_number(row[i]) for row in table[1:]) for i in range(ncols)]
    lines = []
    for n, row in enumerate(table):
        cells = []
        for i, c in enumerate(row):
            c = _cut(c, widths[i])
            pad = " " * (widths[i] - _width(c))
            cells.append(pad + c if numeric[i] and n > 0 else c + pad)
        lines.append("  ".join(cells).rstrip())
        if n == 0:
            lines.append("  ".join("-" * w for w in widths))
    return lines


class Writer:
    """Writes results to a stream in one format, each as soon as it is given, so that the
    formats that allow it stream; `close()` ends the output (the closing bracket of `json`,
    the collected rows of csv, tsv and table, which need every result for their header)."""

    def __init__(self, fmt: str, out: typing.TextIO, terminal_width: Optional[int] = None):
        self.fmt = fmt
        self.out = out
        self.terminal_width = terminal_width
        self.count = 0
        self._held: List[Any] = []

    def write(self, result: Any) -> None:
        fmt, out = self.fmt, self.out
        if fmt == "raw":
            out.write(format_result(result) + "\n")
        elif fmt == "jsonl":
            out.write(json_text(result) + "\n")
        elif fmt == "json":
            out.write(("[\n  " if self.count == 0 else ",\n  ") + json_text(result))
        else:
            self._held.append(result)
        self.count += 1

    def close(self) -> None:
        fmt, out = self.fmt, self.out
        if fmt == "json":
            out.write("\n]\n" if self.count else "[]\n")
        elif fmt in ("csv", "tsv") and self._held:
            buffer = io.StringIO()
            w = csv.writer(buffer, delimiter="," if fmt == "csv" else "\t", lineterminator="\n")
            w.writerows(rows(self._held))
            out.write(buffer.getvalue())
        elif fmt == "table":
            for line in table_lines(self._held, self.terminal_width):
                out.write(line + "\n")
        self._held = []


def write_results(results: typing.Iterable[Any], fmt: str, out: typing.TextIO,
                  terminal_width: Optional[int] = None) -> int:
    """Writes every result in `fmt`; returns how many there were."""
    w = Writer(fmt, out, terminal_width)
    for r in results:
        w.write(r)
    w.close()
    return w.count

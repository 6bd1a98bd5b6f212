"""The command line of the kiv package: `python3 -m kiv q EXPR`.

It runs one query with kiv.q and prints the results one per line. Texts, node display strings
and quantities are printed as they are, instants and durations in the query language's own text
forms (2024-05-01T10:30:00Z, PT1H30M), every other value as JSON.
"""

import argparse
import datetime
import json
import sys
from typing import Any, List, Optional

_DAY_US = 86_400_000_000
_HOUR_US = 3_600_000_000
_MINUTE_US = 60_000_000
_SECOND_US = 1_000_000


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
    """One result as one printed item: texts as they are, instants and durations in their text
    forms, everything else (numbers, booleans, null, lists, records) as JSON, where nested
    instants and durations become JSON strings of their text forms."""
    if isinstance(value, str):
        return value
    if isinstance(value, datetime.datetime):
        return format_instant(value)
    if isinstance(value, datetime.timedelta):
        return format_duration(value)
    return json.dumps(value, ensure_ascii=False, default=_json_default)


_DESCRIPTION = "Run Brask queries over a kiv vault."

_Q_DESCRIPTION = """\
Run one Brask expression over the vault and print its results, one per line.

Node results print as their display strings (--work--1, ///handbook/onboarding.md, ..planning).
Value results print as follows: texts and quantities as they are; instants and durations in
their text forms (2026-12-20T00:00:00Z, PT1H30M); numbers, booleans, null, lists and records as
JSON. An empty result prints nothing.

The exit status is 0 on success and 1 when the query fails; the error message goes to
standard error."""

_Q_EPILOG = """\
examples:
  python3 -m kiv q '/*<profile>'
  python3 -m kiv q '//*<todo && open>::due' --now 2026-12-12T12:00:00Z
  python3 -m kiv q '= 1 + 1' --config ~/.kiv/config.toml
  python3 -m kiv q -- '-> *'        (an expression that starts with '-')"""


def _parser() -> argparse.ArgumentParser:
    from . import __version__

    parser = argparse.ArgumentParser(prog="python3 -m kiv", description=_DESCRIPTION,
                                     allow_abbrev=False)
    parser.add_argument("--version", action="version", version=f"kiv {__version__}")
    commands = parser.add_subparsers(dest="command", metavar="COMMAND")
    commands.required = True
    q = commands.add_parser(
        "q", help="run one query and print its results", description=_Q_DESCRIPTION,
        epilog=_Q_EPILOG, formatter_class=argparse.RawDescriptionHelpFormatter,
        allow_abbrev=False)
    q.add_argument("expr", metavar="EXPR", help="the Brask expression")
    q.add_argument("--config", metavar="PATH",
                   help="the config.toml to use (default: $KIV_CONFIG, then ~/.kiv/config.toml)")
    q.add_argument("--at", metavar="REF",
                   help="read an earlier state of the vault: ~N, a state hash prefix or an ISO "
                        "instant")
    q.add_argument("--now", metavar="INSTANT",
                   help="the instant that now() yields, e.g. 2026-12-12T12:00:00Z (default: the "
                        "clock)")
    return parser


def _write_lines(lines: List[str]) -> int:
    try:
        for line in lines:
            sys.stdout.write(line + "\n")
        sys.stdout.flush()
    except BrokenPipeError:
        # The reader went away (`| head`); stop quietly and keep Python from complaining about
        # the unflushed stream at exit.
        import os
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return 1
    return 0


def main(argv: Optional[List[str]] = None) -> int:
    args = _parser().parse_args(argv)
    from . import q

    try:
        results = q(args.expr, config=args.config, at=args.at, now=args.now)
    except KeyboardInterrupt:
        return 130
    except Exception as e:
        print(e, file=sys.stderr)
        return 1
    except BaseException as e:
        # An internal fault of the module (a bug, never a query error) derives from
        # BaseException; report it as a failure rather than a traceback.
        if isinstance(e, (SystemExit, GeneratorExit)):
            raise
        print(f"internal fault: {e}", file=sys.stderr)
        return 1
    if hasattr(sys.stdout, "reconfigure"):
        sys.stdout.reconfigure(errors="backslashreplace")
    return _write_lines([format_result(r) for r in results])

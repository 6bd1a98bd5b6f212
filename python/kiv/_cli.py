"""The command line of the kiv package: `kiv VERB ...`, also run as `python3 -m kiv VERB ...`.

Each verb adds its sub-parser in a function of the form `add(commands, common)` listed in
VERBS and sets `run`, the function that carries it out and returns the exit status. Failures
map to exit statuses by class (see EXIT_STATUS_HELP).
"""

import argparse
import os
import sys
from typing import Any, Callable, List, Optional

from . import _ingest
from ._format import FORMATS, Writer, format_duration, format_instant, format_result
from ._progress import MODES

__all__ = ["main", "format_duration", "format_instant", "format_result"]

EXIT_OK = 0
EXIT_QUERY = 1
EXIT_USAGE = 2
EXIT_VAULT = 3
EXIT_EMPTY = 4

EXIT_STATUS_HELP = """\
exit status:
  0  success, also when the result is empty
  1  query error: the query does not lex, parse or evaluate
  2  usage error: a bad option or argument, a query file that cannot be read
  3  configuration or vault error: a --config file that does not exist, a config.toml
     that does not read, no vault, a damaged vault, a state that --at cannot find
  4  the result is empty and -e was given
  A closed output pipe (`kiv q ... | head -1`) ends quietly with status 0."""

# Messages of the configuration and vault errors begin with one of these.
_VAULT_PREFIXES = ("not found: ", "deleted: ", "constraint violation: ", "frozen: ",
                   "stale index: ", "conflict: ", "unsupported: ", "usage: ", "substrate: ",
                   "io: ")


class CliError(Exception):
    """A failure the command line reports itself: its message and exit status."""

    def __init__(self, message: str, status: int):
        super().__init__(message)
        self.status = status


def error_status(error: BaseException) -> int:
    """The exit status of an exception raised by the library."""
    if isinstance(error, CliError):
        return error.status
    import kiv
    for name, status in (("ConfigError", EXIT_VAULT), ("VaultError", EXIT_VAULT),
                         ("QueryError", EXIT_QUERY)):
        cls = getattr(kiv, name, None)
        if isinstance(cls, type) and isinstance(error, cls):
            return status
    message = str(error)
    if message.startswith("bad now instant "):
        return EXIT_USAGE
    if message.startswith(_VAULT_PREFIXES):
        return EXIT_VAULT
    return EXIT_QUERY


def check_config(path: Optional[str]) -> None:
    """A --config path that names nothing is a mistake of the user's, not a request for the
    defaults (as a missing file found by discovery is)."""
    if path is not None and not os.path.exists(path):
        raise CliError(f"not found: config file {path} (given with --config)", EXIT_VAULT)


def _read_query(path: str) -> str:
    try:
        if path == "-":
            data = sys.stdin.buffer.read()
        else:
            with open(path, "rb") as f:
                data = f.read()
        return data.decode("utf-8")
    except UnicodeDecodeError as e:
        raise CliError(f"query file {path} is not UTF-8: {e}", EXIT_USAGE) from None
    except OSError as e:
        raise CliError(f"cannot read query file {path}: {e.strerror or e}", EXIT_USAGE) from None


def _terminal_width() -> Optional[int]:
    if not sys.stdout.isatty() and "COLUMNS" not in os.environ:
        return None
    import shutil
    return shutil.get_terminal_size().columns


def _quiet_stdout() -> None:
    """After the reader of standard output went away: point the descriptor at /dev/null so that
    Python's flush at exit does not complain about the broken pipe."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, sys.stdout.fileno())
    os.close(devnull)


def write_results(results: List[Any], fmt: str) -> int:
    """Writes the results to standard output; returns their number."""
    writer = Writer(fmt, sys.stdout, _terminal_width() if fmt == "table" else None)
    for r in results:
        writer.write(r)
    writer.close()
    sys.stdout.flush()
    return writer.count


# The verbs.

_Q_DESCRIPTION = """\
Run one Brask expression over the vault and print its results.

The expression comes from the command line, or with -f from a file (-f - reads standard
input), so that a query with quotes needs no shell escaping.

Output formats (--format):
  raw    one result per line (the default): node display strings (--work--1,
         ///handbook/onboarding.md, ..planning), texts and quantities as they are,
         instants and durations in their text forms (2026-12-20T00:00:00Z, PT1H30M),
         numbers, booleans, null, lists and records as JSON
  json   one JSON array holding every result; the whole output is one JSON document
  jsonl  one JSON document per result and per line, written as results come
  csv    a header row, then one row per result: a record's fields spread over columns
         named by its field names (in the order first met), any other result fills the
         column "value"; quoted by the CSV rules
  tsv    as csv, separated by tabs
  table  as csv, in aligned columns for a terminal; long cells cut with "…"

In json and jsonl, texts, node display strings, instants, durations and quantities are
JSON strings (instants and durations in their text forms, quantities as "48213 B"), the
non-finite numbers the strings "NaN", "inf" and "-inf", lists and records arrays and
objects. In csv, tsv and table cells null is empty, lists and records are their JSON text
and the non-finite numbers NaN, inf and -inf. An empty result prints nothing (json: []).

When catching the index up with the vault takes more than about a second and standard error
is a terminal, a progress line shows there (--progress always forces it, never hides it)."""

_Q_EPILOG = """\
examples:
  kiv q '/*<profile>'
  kiv q '//*<todo && open>::due' --now 2026-12-12T12:00:00Z
  kiv q '//*<jot> | record(:::name-path, ::summary)' --format csv > jots.csv
  kiv q '/work/*::tags' --format json | python3 -m json.tool
  echo '//*<jot> | record(::::id, ::summary)' > q.brask && kiv q -f q.brask --format table
  kiv q -e '//*<todo && open>' > /dev/null || echo 'nothing to do'
  kiv q -- '-> *'        # an expression that starts with '-'

""" + EXIT_STATUS_HELP


def _run_q(args: argparse.Namespace) -> int:
    if args.file is not None and args.expr is not None:
        args.parser.error("give the expression either as EXPR or with -f, not both")
    if args.file is None and args.expr is None:
        args.parser.error("the expression is missing: give EXPR or -f FILE")
    check_config(args.config)
    expr = _read_query(args.file) if args.file is not None else args.expr
    from . import q
    results = q(expr, config=args.config, at=args.at, now=args.now)
    count = write_results(results, args.format)
    return EXIT_EMPTY if args.empty_fails and count == 0 else EXIT_OK


def _add_q(commands: Any, common: argparse.ArgumentParser) -> None:
    q = commands.add_parser(
        "q", help="run one query and print its results", description=_Q_DESCRIPTION,
        epilog=_Q_EPILOG, formatter_class=argparse.RawDescriptionHelpFormatter,
        allow_abbrev=False, parents=[common])
    q.add_argument("expr", metavar="EXPR", nargs="?", help="the Brask expression")
    q.add_argument("-f", "--file", metavar="FILE",
                   help="read the expression from FILE (- for standard input)")
    q.add_argument("--at", metavar="REF",
                   help="read an earlier state of the vault: ~N, a state hash prefix or an ISO "
                        "instant (kiv states lists them)")
    q.add_argument("--now", metavar="INSTANT",
                   help="the instant that now() yields, e.g. 2026-12-12T12:00:00Z (default: the "
                        "clock)")
    q.add_argument("--format", choices=FORMATS, default="raw",
                   help="output format (default: raw; see above)")
    q.add_argument("-e", dest="empty_fails", action="store_true",
                   help="exit with status 4 when the result is empty")
    q.set_defaults(run=_run_q, parser=q)


# A verb's `add(commands, common)`; `common` holds the options every verb shares.
VERBS: List[Callable[[Any, argparse.ArgumentParser], None]] = [_add_q, _ingest.add_init]

_DESCRIPTION = "Run Brask queries over a kiv vault."


def _parser(prog: str) -> argparse.ArgumentParser:
    from . import __version__

    parser = argparse.ArgumentParser(prog=prog, description=_DESCRIPTION, epilog=EXIT_STATUS_HELP,
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     allow_abbrev=False)
    parser.add_argument("--version", action="version", version=f"kiv {__version__}")
    common = argparse.ArgumentParser(add_help=False)
    common.add_argument("--config", metavar="PATH",
                        help="the config.toml to use; it must exist (default: $KIV_CONFIG, then "
                             "~/.kiv/config.toml)")
    common.add_argument("--progress", choices=MODES, default="auto",
                        help="the progress line of long work on standard error: auto (when it "
                             "is a terminal), always, never")
    commands = parser.add_subparsers(dest="command", metavar="COMMAND")
    commands.required = True
    for add in VERBS:
        add(commands, common)
    return parser


def _prog(argv0: str) -> str:
    return "python3 -m kiv" if os.path.basename(argv0) == "__main__.py" else "kiv"


def main(argv: Optional[List[str]] = None, prog: Optional[str] = None) -> int:
    args = _parser(prog or _prog(sys.argv[0])).parse_args(argv)
    if hasattr(sys.stdout, "reconfigure"):
        sys.stdout.reconfigure(errors="backslashreplace")
    try:
        return args.run(args)
    except BrokenPipeError:
        # The reader went away (`| head`): that ends the output, and is no failure.
        _quiet_stdout()
        return EXIT_OK
    except KeyboardInterrupt:
        return 130
    except Exception as e:
        print(e, file=sys.stderr)
        return error_status(e)
    except BaseException as e:
        # An internal fault of the module (a bug, never a query error) derives from
        # BaseException; report it as a failure rather than a traceback.
        if isinstance(e, (SystemExit, GeneratorExit)):
            raise
        print(f"internal fault: {e}", file=sys.stderr)
        return EXIT_QUERY

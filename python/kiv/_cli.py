"""The command line of the kiv package: `kiv VERB ...`, also run as `python3 -m kiv VERB ...`.

Each verb adds its sub-parser in a function of the form `add(commands, common)` listed in
VERBS and sets `run`, the function that carries it out and returns the exit status. Failures
map to exit statuses by class (see EXIT_STATUS_HELP).
"""

import argparse
import os
import sys
from typing import Any, Callable, Dict, List, Optional

from . import _ingest
from ._format import FORMATS, Writer, format_duration, format_instant, format_result
from ._progress import MODES, Progress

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

class CliError(Exception):
    """A failure the command line reports itself: its message and exit status."""

    def __init__(self, message: str, status: int):
        super().__init__(message)
        self.status = status


def error_status(error: BaseException) -> int:
    """The exit status of an exception raised by the library or the command line."""
    import kiv
    if isinstance(error, CliError):
        return error.status
    if isinstance(error, (kiv.ConfigError, kiv.VaultError)):
        return EXIT_VAULT
    if isinstance(error, kiv.QueryError):
        return EXIT_QUERY
    if isinstance(error, kiv.Error):
        return EXIT_USAGE          # a --now or --at value of the wrong form
    return EXIT_QUERY              # e.g. a result the host cannot represent


def add_verb(commands: Any, name: str, run: Callable[[argparse.Namespace], int], *, help: str,
             description: str, epilog: str,
             common: Optional[argparse.ArgumentParser] = None) -> argparse.ArgumentParser:
    """Adds the sub-parser of verb `name`, carried out by `run`, with the shared options when
    `common` is given; returns it for the verb's own arguments."""
    p = commands.add_parser(name, help=help, description=description, epilog=epilog,
                            formatter_class=argparse.RawDescriptionHelpFormatter,
                            allow_abbrev=False, parents=[common] if common is not None else [])
    p.set_defaults(run=run, parser=p)
    return p


class reported_as:
    """`with reported_as(VERB):` turns the ValueError of a writing verb into the command line's
    failure: the message after "kiv VERB: ", exit status 3."""

    def __init__(self, verb: str):
        self.verb = verb

    def __enter__(self) -> None:
        return None

    def __exit__(self, kind: Any, error: Any, traceback: Any) -> None:
        if isinstance(error, ValueError):
            raise CliError(f"kiv {self.verb}: {error}", EXIT_VAULT) from None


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
    if args.progress == "always" or (args.progress == "auto" and sys.stderr.isatty()):
        # Catch the index up first, where the progress line can follow it; the query then
        # finds the index current.
        _open_vault(args).close()
    from . import q
    results = q(expr, config=args.config, at=args.at, now=args.now)
    count = write_results(results, args.format)
    return EXIT_EMPTY if args.empty_fails and count == 0 else EXIT_OK


def _add_q(commands: Any, common: argparse.ArgumentParser) -> None:
    q = add_verb(commands, "q", _run_q, help="run one query and print its results",
                 description=_Q_DESCRIPTION, epilog=_Q_EPILOG, common=common)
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


SHORT_HASH = 12


def state_rows(states: List[Any], short: bool) -> List[Dict[str, Any]]:
    """States (newest first, as Vault.states gives them) as records: `at`, the name --at takes
    (~0 the newest), the hash (its first SHORT_HASH digits when `short`, which --at also
    takes), when it was created and how many facts it added."""
    return [{"at": f"~{n}", "hash": s.hash[:SHORT_HASH] if short else s.hash,
             "created": s.created, "facts": s.facts} for n, s in enumerate(states)]


class CatchUpProgress:
    """The progress line of catching the index up, for a vault handle's observer: each pass
    (a rebuild or a catch-up, at opening or when a later query finds the head moved) draws its
    own line, which ends when the pass is done."""

    def __init__(self, mode: str):
        self.mode = mode
        self.line: Optional[Progress] = None

    def __call__(self, rebuilding: bool, states_done: int, states_total: int, facts_done: int,
                 facts_total: int) -> None:
        if states_done == 0 and facts_done == 0:
            self.finish()
            label = "rebuilding the index" if rebuilding else "catching up the index"
            self.line = Progress(label, unit="facts", mode=self.mode)
        if self.line is None:
            return
        self.line.update(facts_done, facts_total, note=f"state {states_done} of {states_total}")
        if states_done >= states_total:
            self.finish()

    def finish(self) -> None:
        if self.line is not None:
            self.line.finish()
            self.line = None


def _open_vault(args: argparse.Namespace) -> Any:
    """The vault of --config, opened once; catching its index up shows the progress line."""
    check_config(args.config)
    from ._vault import _open_with_progress
    progress = CatchUpProgress(args.progress)
    try:
        return _open_with_progress(args.config, progress if args.progress != "never" else None)
    finally:
        progress.finish()


_STATES_DESCRIPTION = """List the states of the vault's chain, newest first: the name --at takes for each (~0 is the
newest, ~1 the one before), its hash (a prefix of it also names the state), when it was
created and how many facts it added. The table shows the first 12 digits of each hash; the
other formats (see kiv q --help) give records with the full hash."""

_STATES_EPILOG = """examples:
  kiv states --limit 3
  kiv states --format jsonl
  kiv q '/*' --at ~0        # ~0 names the newest state, ~1 the one before

""" + EXIT_STATUS_HELP


def _run_states(args: argparse.Namespace) -> int:
    with _open_vault(args) as vault:
        states = vault.states(args.limit)
    short = args.format in ("table", "raw")
    if args.format == "raw":
        lines = [f"{r['at']}  {r['hash']}  {format_result(r['created'])}  {r['facts']}"
                 for r in state_rows(states, short)]
        sys.stdout.write("".join(line + "\n" for line in lines))
        sys.stdout.flush()
    else:
        write_results(state_rows(states, short), args.format)
    return EXIT_OK


def _count(text: str) -> int:
    try:
        n = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a count: {text}") from None
    if n < 0:
        raise argparse.ArgumentTypeError(f"not a count: {text}")
    return n


def _add_states(commands: Any, common: argparse.ArgumentParser) -> None:
    p = add_verb(commands, "states", _run_states,
                 help="list the vault's states, the names --at takes",
                 description=_STATES_DESCRIPTION, epilog=_STATES_EPILOG, common=common)
    p.add_argument("--limit", metavar="N", type=_count, help="list at most N states")
    p.add_argument("--format", choices=FORMATS, default="table",
                   help="output format (default: table)")


_REPL_DESCRIPTION = """An interactive prompt: type Brask queries and see their results. The vault is opened once,
so every query after the first answers without loading it again; a state appended meanwhile
by another process is picked up by the next query.

Line editing and history come from the readline module; the history is kept in
$KIV_HISTORY (default ~/.kiv/repl_history). A query may span lines: it goes on while a
bracket or a quote is open or a line ends with '\\' or a pipe, and an empty line sends it.
Commands: .help, .format [NAME], .at [REF|off], .now [INSTANT|off], .states [N], .quit.

With standard input not a terminal, the queries are read from it without prompts, and the
exit status is 1 when any of them failed."""

_REPL_EPILOG = """examples:
  kiv repl
  kiv repl --format table --now 2026-12-12T12:00:00Z
  printf '/work/*\\n.format json\\n/work/*::tags\\n' | kiv repl

""" + EXIT_STATUS_HELP


def _run_repl(args: argparse.Namespace) -> int:
    from ._repl import Repl, run
    with _open_vault(args) as vault:
        repl = Repl(vault, fmt=args.format, at=args.at, now=args.now)
        return run(repl, interactive=sys.stdin.isatty())


def _add_repl(commands: Any, common: argparse.ArgumentParser) -> None:
    p = add_verb(commands, "repl", _run_repl,
                 help="an interactive prompt over the vault, opened once",
                 description=_REPL_DESCRIPTION, epilog=_REPL_EPILOG, common=common)
    p.add_argument("--at", metavar="REF", help="the state to read at first (.at changes it)")
    p.add_argument("--now", metavar="INSTANT",
                   help="the instant now() yields at first (.now changes it)")
    p.add_argument("--format", choices=FORMATS, default="raw",
                   help="output format at first (.format changes it)")


# A verb's `add(commands, common)`; `common` holds the options every verb shares.
VERBS: List[Callable[[Any, argparse.ArgumentParser], None]] = [_add_q, _add_states, _add_repl,
                                                             _ingest.add_init,
                                                             _ingest.add_import]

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

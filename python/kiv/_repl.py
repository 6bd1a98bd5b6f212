"""`kiv repl`: an interactive prompt over one vault opened once.

Lines are read with the standard readline module when it is there (line editing, and a history
kept in $KIV_HISTORY, by default ~/.kiv/repl_history, readable by its owner only). A query may
span lines: the input goes on while a bracket or a quote is open, or while a line ends with a
backslash or with a pipe (`|`, `@|`, `$|`); an empty line sends what was typed. Lines that start
with a dot are commands (see HELP). Ctrl-C drops the input being typed or stops a running query;
Ctrl-D or .quit leaves.
"""

import os
import sys
from typing import Any, Callable, List, Optional

from ._format import FORMATS, Writer

PROMPT = "kiv> "
CONTINUATION = "...> "

HELP = """\
Type a Brask query and press Enter; its results print in the current format. A query goes on
over several lines while a bracket or quote is open, or a line ends with '\\' or a pipe; an
empty line sends it as it is.

  .help              this text
  .format [NAME]     show or set the output format: raw, json, jsonl, csv, tsv, table
  .at [REF|off]      show or set the state queries read (~1, a hash prefix, an instant)
  .now [INSTANT|off] show or pin the instant now() yields (off: the clock at each query)
  .states [N]        the newest N states (default 10), with the names .at takes
  .quit              leave (also Ctrl-D)"""


def incomplete(text: str) -> bool:
    """Whether a query typed so far goes on: an open bracket or quote, or a last line that ends
    with a backslash or a pipe."""
    depth = 0
    quote = ""
    escaped = False
    for ch in text:
        if quote:
            if escaped:
                escaped = False
            elif ch == "\\" and quote == '"':
                escaped = True
            elif ch == quote:
                quote = ""
        elif ch in "\"'":
            quote = ch
        elif ch in "([{":
            depth += 1
        elif ch in ")]}":
            depth -= 1
    if quote or depth > 0:
        return True
    tail = text.rstrip()
    return tail.endswith("\\") or tail.endswith("|")


def _history_path() -> str:
    path = os.environ.get("KIV_HISTORY")
    if path:
        return path
    return os.path.join(os.environ.get("HOME") or "/", ".kiv", "repl_history")


class Repl:
    """The prompt's state: the open vault, the output format, `at` and `now`."""

    def __init__(self, vault: Any, fmt: str = "raw", at: Optional[str] = None,
                 now: Optional[str] = None, out: Any = None, err: Any = None):
        self.vault = vault
        self.format = fmt
        self.at = at
        self.now = now
        self.out = out if out is not None else sys.stdout
        self.err = err if err is not None else sys.stderr
        self.failures = 0

    def say(self, text: str) -> None:
        self.out.write(text + "\n")
        self.out.flush()

    def complain(self, text: str) -> None:
        self.out.flush()
        self.err.write(text + "\n")
        self.err.flush()

    def command(self, line: str) -> bool:
        """Carries out a dot command; False when the prompt should end."""
        name, _, arg = line.strip().partition(" ")
        arg = arg.strip()
        if name in (".quit", ".exit", ".q"):
            return False
        if name == ".help":
            self.say(HELP)
        elif name == ".format":
            if not arg:
                self.say(self.format)
            elif arg in FORMATS:
                self.format = arg
            else:
                self.complain(f"unknown format {arg}; one of {', '.join(FORMATS)}")
        elif name == ".at":
            if arg:
                self.at = None if arg == "off" else arg
            self.say(self.at or "off (the newest state)")
        elif name == ".now":
            if arg:
                self.now = None if arg == "off" else arg
            self.say(self.now or "off (the clock)")
        elif name == ".states":
            self.states(arg)
        else:
            self.complain(f"unknown command {name}; .help lists them")
        return True

    def states(self, arg: str) -> None:
        try:
            limit = int(arg) if arg else 10
            if limit < 0:
                raise ValueError
        except ValueError:
            self.complain(f".states takes a count, not {arg}")
            return
        from ._cli import state_rows
        try:
            states = self.vault.states(limit)
        except ValueError as e:
            self.complain(str(e))
            return
        w = Writer("table", self.out)
        for row in state_rows(states, short=True):
            w.write(row)
        w.close()
        self.out.flush()

    def query(self, expr: str) -> None:
        try:
            results = self.vault.q(expr, at=self.at, now=self.now)
        except KeyboardInterrupt:
            self.complain("interrupted")
            return
        except Exception as e:
            # Query errors, and results the host cannot represent (an instant beyond the
            # datetime range): the prompt goes on either way.
            self.failures += 1
            self.complain(str(e))
            return
        w = Writer(self.format, self.out)
        for r in results:
            w.write(r)
        w.close()
        self.out.flush()

    def handle(self, text: str) -> bool:
        """One complete input: a command or a query. False when the prompt should end."""
        if not text.strip():
            return True
        if text.lstrip().startswith("."):
            return self.command(text)
        self.query(text)
        return True


def _setup_readline() -> Optional[Callable[[], None]]:
    """Line editing and history; returns what saves the history at the end, or None without
    readline."""
    try:
        import readline
    except ImportError:
        return None
    path = _history_path()
    try:
        readline.read_history_file(path)
    except (OSError, ValueError):
        pass
    readline.set_history_length(1000)

    def save() -> None:
        try:
            os.makedirs(os.path.dirname(path) or ".", mode=0o700, exist_ok=True)
            fd = os.open(path, os.O_WRONLY | os.O_CREAT, 0o600)
            os.close(fd)
            readline.write_history_file(path)
        except OSError:
            pass
    return save


def run(repl: Repl, interactive: bool) -> int:
    """Reads inputs until the end of input or .quit; returns the exit status (0, or 1 when any
    query failed and the input was not a terminal, so that a script notices)."""
    save = _setup_readline() if interactive else None
    if interactive:
        repl.say("kiv repl: Brask queries over one vault; .help for help, Ctrl-D to leave")
    lines: List[str] = []
    try:
        while True:
            prompt = (CONTINUATION if lines else PROMPT) if interactive else ""
            try:
                line = input(prompt)
            except EOFError:
                if lines:
                    repl.handle("\n".join(lines))
                if interactive:
                    repl.say("")
                break
            except KeyboardInterrupt:
                # Drop what was typed and start afresh, as shells do.
                lines = []
                repl.say("")
                continue
            if not lines and line.lstrip().startswith("."):
                if not repl.handle(line):
                    break
                continue
            if lines and not line.strip():
                text, lines = "\n".join(lines), []
                repl.handle(text)
                continue
            if line.rstrip().endswith("\\"):
                line = line.rstrip()[:-1]
                lines.append(line)
                continue
            lines.append(line)
            text = "\n".join(lines)
            if incomplete(text):
                continue
            lines = []
            repl.handle(text)
    finally:
        if save is not None:
            save()
    return 1 if repl.failures and not interactive else 0

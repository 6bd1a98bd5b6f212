"""A progress line on standard error for long work of the command line (catching the index up,
rebuilding it, importing), for any verb that counts its work:

    with Progress("importing", unit="files", mode=args.progress) as p:
        for n, path in enumerate(paths, 1):
            ...
            p.update(n, len(paths))

The line appears only when the work has run for `delay` seconds (about a second) and standard
error is a terminal; it is redrawn in place at most ten times a second and ends with a line
feed when the work is done. Mode "always" shows it from the first update whatever standard
error is, "never" not at all.
"""

import sys
import time
import typing
from typing import Callable, Optional

MODES = ("auto", "always", "never")


def _clock_text(seconds: float) -> str:
    seconds = int(seconds + 0.5)
    hours, rest = divmod(seconds, 3600)
    minutes, seconds = divmod(rest, 60)
    return f"{hours}:{minutes:02d}:{seconds:02d}" if hours else f"{minutes}:{seconds:02d}"


def progress_text(label: str, done: int, total: Optional[int], unit: str,
                  elapsed: float, note: str = "") -> str:
    """The line itself: `label: done of total unit (percent), note, rate/s, m:ss left`."""
    rate = done / elapsed if elapsed > 0 else 0.0
    if total:
        text = f"{label}: {done} of {total} {unit} ({100 * done // total}%)"
    else:
        text = f"{label}: {done} {unit}"
    if note:
        text += f", {note}"
    text += f", {rate:.0f}/s"
    if total and rate > 0 and done < total:
        text += f", {_clock_text((total - done) / rate)} left"
    return text


class Progress:
    """A progress line; see the module's text. Usable as a context manager, which finishes the
    line on exit (also when the work failed)."""

    def __init__(self, label: str, unit: str = "items", mode: str = "auto",
                 stream: Optional[typing.TextIO] = None, delay: float = 1.0,
                 clock: Callable[[], float] = time.monotonic):
        if mode not in MODES:
            raise ValueError(f"progress mode {mode!r} is not one of {', '.join(MODES)}")
        self.label = label
        self.unit = unit
        self.stream = stream if stream is not None else sys.stderr
        self.clock = clock
        self.start = clock()
        self.shown = False
        self._last_draw = 0.0
        self._width = 0
        if mode == "always":
            self.enabled, self.delay = True, 0.0
        elif mode == "never":
            self.enabled, self.delay = False, delay
        else:
            isatty = getattr(self.stream, "isatty", None)
            self.enabled, self.delay = bool(isatty and isatty()), delay

    def update(self, done: int, total: Optional[int] = None, note: str = "") -> None:
        """Tells how far the work has got: `done` of `total` units (None when unknown), and
        an optional note shown after them."""
        if not self.enabled:
            return
        now = self.clock()
        elapsed = now - self.start
        if elapsed < self.delay:
            return
        finished = total is not None and done >= total
        if self.shown and not finished and now - self._last_draw < 0.1:
            return
        self._draw(progress_text(self.label, done, total, self.unit, elapsed, note))
        self._last_draw = now

    def _draw(self, text: str) -> None:
        pad = " " * max(0, self._width - len(text))
        try:
            self.stream.write("\r" + text + pad)
            self.stream.flush()
        except (OSError, ValueError):
            self.enabled = False
            return
        self._width = len(text)
        self.shown = True

    def finish(self) -> None:
        """Ends the line when one was shown, so that what follows starts on a line of its own."""
        if self.shown:
            try:
                self.stream.write("\n")
                self.stream.flush()
            except (OSError, ValueError):
                pass
        self.shown = False
        self.enabled = False

    def __enter__(self) -> "Progress":
        return self

    def __exit__(self, *exc) -> None:
        self.finish()

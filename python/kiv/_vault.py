"""kiv.open and kiv.Vault: a vault kept open between queries; kiv.quote; the exception classes.

The native part lives in the extension's shared library beside kiv._kiv, loaded here under its
own module name kiv._handle, so that kiv._kiv keeps exporting exactly q.
"""

import datetime
import importlib.machinery
import importlib.util
import os
import sys
import typing
from typing import List, Optional

from . import _kiv


def _load_native():
    name = __package__ + "._handle"
    if name in sys.modules:
        return sys.modules[name]
    loader = importlib.machinery.ExtensionFileLoader(name, _kiv.__file__)
    spec = importlib.util.spec_from_file_location(name, _kiv.__file__, loader=loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    sys.modules[name] = module
    return module


_native = _load_native()

Error = _native.Error
QueryError = _native.QueryError
VaultError = _native.VaultError
ConfigError = _native.ConfigError

_UTC = datetime.timezone.utc
_EPOCH = datetime.datetime(1970, 1, 1, tzinfo=_UTC)


def quote(text: str) -> str:
    """The Brask text literal of `text`: a query that holds it reads back exactly `text`.

    Use it to put user input into a query, never plain string formatting:

        kiv.q(f"//*[::summary =~ {kiv.quote(term)}]")

    Texts without a single quote are written in single quotes, which take everything
    literally; the others in double quotes with \\, " and $ escaped, so no `${...}` in the text
    can become an interpolation.
    """
    if not isinstance(text, str):
        raise TypeError(f"quote() argument must be str, not {type(text).__name__}")
    if "'" not in text:
        return "'" + text + "'"
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("$", "\\$") + '"'


def _instant_text(value, name):
    """An `at` or `now` argument as the text the native call reads: str as it is, an aware
    datetime as an ISO instant with its offset (or in UTC when the offset is not whole
    minutes); anything else is passed on for the native TypeError."""
    if not isinstance(value, datetime.datetime):
        return value
    offset = value.utcoffset()
    if offset is None:
        raise TypeError(f"argument '{name}': a naive datetime names no instant; "
                        "give it a tzinfo (for example datetime.timezone.utc)")
    if offset % datetime.timedelta(minutes=1):
        value, offset = (value - offset).replace(tzinfo=_UTC), datetime.timedelta(0)
    text = (f"{value.year:04d}-{value.month:02d}-{value.day:02d}T"
            f"{value.hour:02d}:{value.minute:02d}:{value.second:02d}")
    if value.microsecond:
        text += f".{value.microsecond:06d}"
    if not offset:
        return text + "Z"
    sign = "-" if offset < datetime.timedelta(0) else "+"
    minutes = abs(offset) // datetime.timedelta(minutes=1)
    return text + f"{sign}{minutes // 60:02d}:{minutes % 60:02d}"


def _path_text(value, name):
    """A `config` argument: str as it is, an os.PathLike as its path (bytes decoded as the file
    system does); anything else is passed on for the native TypeError."""
    if isinstance(value, os.PathLike):
        return os.fsdecode(value)
    return value


class State(typing.NamedTuple):
    """One state of a vault's chain, as Vault.states lists it."""

    hash: str
    """The state's full hash: 64 lowercase hex digits, usable as `at`."""
    created: Optional[datetime.datetime]
    """When the state was created, in UTC (None if outside what datetime can hold)."""
    facts: int
    """The number of facts the state added."""
    created_ns: int
    """The creation instant in nanoseconds since the Unix epoch, exactly as stored."""


def _created(ns):
    try:
        return _EPOCH + datetime.timedelta(microseconds=ns // 1000)
    except OverflowError:
        return None


class Vault:
    """A kiv vault opened once and queried many times.

    Open one with kiv.open(). Vault.q runs a query exactly as kiv.q does with the same
    configuration, and gives the same results and the same errors, but the vault's tree is
    built once and kept while the vault's head is unchanged: each call checks the head (a small
    file read) and rebuilds only after another process appended a state. Trees of past states
    (the `at` argument) are kept for the few most recently used states.

    A Vault may be used from several threads; its calls run one at a time. Several Vault
    objects on one vault work side by side. Ctrl-C stops a long call with KeyboardInterrupt
    and leaves the Vault usable. close() (or leaving a `with` block) releases everything;
    a closed Vault raises kiv.Error.
    """

    __slots__ = ("_native", "_profile")

    def __init__(self, config=None, *, profile=None):
        """Same as kiv.open(config, profile=profile)."""
        if profile is not None and not isinstance(profile, str):
            raise TypeError(f"argument 'profile': '{type(profile).__name__}' object is not an "
                            "instance of 'str'")
        self._profile = profile
        self._native = _native.Handle(_path_text(config, "config"))

    def q(self, expr: str, *, at=None, now=None) -> list:
        """Run a Brask expression over the vault; the results as kiv.q returns them.

        - `at`: a stateref (text, as for kiv.q) or an aware datetime: read the vault as of
          that state.
        - `now`: an ISO instant text or an aware datetime pinning `now()`; unset, one clock
          read per call binds it.

        Raises kiv.QueryError, kiv.VaultError or kiv.Error (all ValueError) with kiv.q's
        messages.
        """
        return self._native.q(expr, _instant_text(at, "at"), _instant_text(now, "now"))

    def states(self, limit: Optional[int] = None) -> List[State]:
        """The vault's states from the head back, newest first; at most `limit` of them.

        Each State has the full hash (usable as `at`), the creation instant as an aware
        datetime in UTC, and the number of facts the state added.
        """
        if limit is not None:
            if isinstance(limit, bool) or not isinstance(limit, int):
                raise TypeError(f"argument 'limit': '{type(limit).__name__}' object is not an "
                                "instance of 'int'")
            if limit < 0:
                raise ValueError("argument 'limit': must not be negative")
        return [State(h, _created(ns), facts, ns) for h, ns, facts in self._native.states(limit)]

    @property
    def head(self) -> str:
        """The hash of the vault's newest state (read afresh on every access)."""
        return self._native.head()

    @property
    def path(self) -> str:
        """The vault directory the configuration names."""
        return self._native.where()[0]

    @property
    def config(self) -> str:
        """The configuration file that was consulted (it need not exist)."""
        return self._native.where()[1]

    @property
    def profile(self) -> Optional[str]:
        """The profile given to kiv.open (accepted, not consulted, as in kiv.q)."""
        return self._profile

    @property
    def closed(self) -> bool:
        """Whether close() was called."""
        return self._native.closed()

    def close(self) -> None:
        """Release the vault and everything kept; closing twice is harmless."""
        self._native.close()

    def __enter__(self) -> "Vault":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __repr__(self) -> str:
        if self.closed:
            return "<kiv.Vault closed>"
        return f"<kiv.Vault {self.path!r}>"


def open(config=None, *, profile=None) -> Vault:  # noqa: A001 - the package's documented name
    """Open the vault a configuration names and keep it open: kiv.open(...).q(expr).

    `config` is the path of a config.toml (a str or any os.PathLike); without it the default
    resolution of kiv.q applies (KIV_CONFIG, then ~/.kiv/config.toml). The configuration is
    read once, here. `profile` is accepted and checked for type, as in kiv.q.

    Raises kiv.ConfigError or kiv.VaultError (both ValueError) with kiv.q's messages when the
    configuration cannot be read or the vault cannot be opened.
    """
    return Vault(config, profile=profile)


Vault.__module__ = State.__module__ = open.__module__ = quote.__module__ = "kiv"

def _open_with_progress(config, progress):
    """kiv.open(config) whose catching up of the index is told to
    `progress(rebuilding, states_done, states_total, facts_done, facts_total)`: once when a
    pass starts, after every state and every 1024 facts. An exception the callable raises stops
    the catch-up (the state being applied rolls back) and is raised here. The command line uses
    it for its progress line."""
    vault = Vault.__new__(Vault)
    vault._profile = None
    vault._native = _native.Handle(_path_text(config, "config"), progress)
    return vault

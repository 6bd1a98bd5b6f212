import datetime
import os
from types import TracebackType
from typing import List, NamedTuple, Optional, Type, Union

from ._kiv import _Value, __version__ as __version__, q as q

__all__ = ["q", "open", "Vault", "State", "quote", "Error", "QueryError", "VaultError",
           "ConfigError", "__version__"]

# A state reference or an instant: text as kiv.q takes it, or an aware datetime.
_Instant = Union[str, datetime.datetime]
_Path = Union[str, "os.PathLike[str]", "os.PathLike[bytes]"]

class Error(ValueError):
    """A kiv failure; kiv.Error itself for a `now` text that is not an instant."""

class QueryError(Error):
    """A lex, parse or evaluation failure, or a refused construct."""

class VaultError(Error):
    """The vault cannot be opened or read as asked."""

class ConfigError(Error):
    """The configuration file cannot be read or parsed."""

class State(NamedTuple):
    hash: str
    created: Optional[datetime.datetime]
    facts: int
    created_ns: int

class Vault:
    def __init__(self, config: Optional[_Path] = None, *, profile: Optional[str] = None) -> None: ...
    def q(self, expr: str, *, at: Optional[_Instant] = None,
          now: Optional[_Instant] = None) -> List[_Value]: ...
    def states(self, limit: Optional[int] = None) -> List[State]: ...
    @property
    def head(self) -> str: ...
    @property
    def path(self) -> str: ...
    @property
    def config(self) -> str: ...
    @property
    def profile(self) -> Optional[str]: ...
    @property
    def closed(self) -> bool: ...
    def close(self) -> None: ...
    def __enter__(self) -> "Vault": ...
    def __exit__(self, exc_type: Optional[Type[BaseException]], exc: Optional[BaseException],
                 tb: Optional[TracebackType]) -> None: ...

def open(config: Optional[_Path] = None, *, profile: Optional[str] = None) -> Vault: ...
def quote(text: str) -> str: ...

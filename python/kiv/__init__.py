"""kiv: run Brask queries over a kiv vault from Python.

kiv.q(expr, ...) runs one query, building everything afresh; kiv.open(config) keeps a vault
open for many queries. Failures raise kiv.Error (a ValueError) or one of its subclasses
kiv.QueryError, kiv.VaultError and kiv.ConfigError; kiv.quote(text) writes a text as a Brask
literal for building queries from user input.
"""

from ._kiv import __version__, q
from ._vault import ConfigError, Error, QueryError, State, Vault, VaultError, open, quote

__all__ = ["q", "open", "Vault", "State", "quote", "Error", "QueryError", "VaultError",
           "ConfigError", "__version__"]

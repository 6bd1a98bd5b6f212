"""Type information for the kiv extension module."""

import datetime
from typing import Dict, List, Optional, Union

# One element of a query's result: a node's display string, or a value converted to Python
# (a quantity arrives as its display text).
_Value = Union[
    None, bool, int, float, str, List["_Value"], Dict[str, "_Value"],
    datetime.datetime, datetime.timedelta,
]

__version__: str

def q(
    expr: str,
    *,
    config: Optional[str] = None,
    profile: Optional[str] = None,
    at: Optional[str] = None,
    now: Optional[str] = None,
) -> List[_Value]:
    """Run a Brask expression over the vault arbor and return its results."""

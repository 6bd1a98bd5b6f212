"""kiv: run Brask queries over a kiv vault from Python."""

from ._kiv import __version__, q

__all__ = ["q", "__version__"]

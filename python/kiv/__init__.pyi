from ._kiv import __version__ as __version__, q as q

__all__ = ["q", "__version__"]

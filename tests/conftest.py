"""Shared fixtures of the end-to-end tests. Tests never touch the real HOME, clock or locale."""

import os

import pytest


@pytest.fixture
def home(tmp_path, monkeypatch):
    """An empty HOME with the configuration variables cleared."""
    h = tmp_path / "home"
    h.mkdir()
    monkeypatch.setenv("HOME", str(h))
    monkeypatch.delenv("KIV_CONFIG", raising=False)
    monkeypatch.delenv("XDG_DATA_HOME", raising=False)
    return h


@pytest.fixture
def write_config(tmp_path):
    """Writes a config.toml with the given text and returns its path as str."""
    def write(text, name="config.toml"):
        p = tmp_path / name
        p.write_text(text) if isinstance(text, str) else p.write_bytes(text)
        return str(p)
    return write

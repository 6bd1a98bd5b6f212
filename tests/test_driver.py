"""The fixed steps of a call of q, observed through kiv.q: protocol check, now, shell refusal,
historical reads and the carrying of vault errors."""

import pytest

import kiv
from kivvault import KivVault
from vaultwriter import entry_id, fact, state, vault_fact, write_vault

SHELL = "brask: not yet supported: the sh(...) stage runs external commands; pass --allow-shell"


def config_for(tmp_path, root):
    p = tmp_path / "config.toml"
    p.write_text(f'vault = "{root}"\n')
    return str(p)


def vault_with_protocol(tmp_path, protocol):
    b = KivVault(protocol=protocol)
    b.profile("p")
    return b.write(tmp_path)


@pytest.mark.parametrize("protocol", ["0.5", "0.4", "1.0-draft.5"])
def test_supported_protocols(tmp_path, protocol):
    assert kiv.q("/*", config=vault_with_protocol(tmp_path, protocol)) == ["p"]


def test_unsupported_and_missing_protocol(tmp_path):
    with pytest.raises(ValueError) as e:
        kiv.q("/*", config=vault_with_protocol(tmp_path / "a", "0.6"))
    assert str(e.value) == ("unsupported: vault protocol 0.6 (this build speaks 1.0-draft.5 \u2014 "
                            "also spelled 0.5 \u2014 and 0.4)")
    with pytest.raises(ValueError) as e:
        kiv.q("/*", config=vault_with_protocol(tmp_path / "b", None))
    assert str(e.value) == "not found: not a kiv vault (no kiv/vault fact; run `kiv init`)"


def test_now_is_read_after_the_vault(tmp_path):
    config = vault_with_protocol(tmp_path, "0.5")
    with pytest.raises(ValueError) as e:
        kiv.q("= now()", config=config, now="yesterday")
    assert str(e.value) == "bad now instant yesterday"
    missing = tmp_path / "missing.toml"
    missing.write_text(f'vault = "{tmp_path}/nowhere"\n')
    with pytest.raises(ValueError, match="^not found: no kiv vault at "):
        kiv.q("= now()", config=str(missing), now="yesterday")
    # The offset of the now text is not kept: only the instant.
    [now] = kiv.q("= now()", config=config, now="2024-01-01T05:30:00+05:30")
    assert now.isoformat() == "2024-01-01T00:00:00+00:00"


@pytest.mark.parametrize("query", [
    "= 'x' | sh('ls')",
    "/* | [('x' | sh('ls'))]",
    "= 'x' | `ls`",
    "/* <=> /*[($$::x | sh('ls'))]",
])
def test_shell_stages_are_refused_before_evaluation(tmp_path, query):
    with pytest.raises(ValueError) as e:
        kiv.q(query, config=vault_with_protocol(tmp_path, "0.5"))
    assert str(e.value) == SHELL


def test_lex_and_parse_errors_carry_the_front_end_prefix(tmp_path):
    config = vault_with_protocol(tmp_path, "0.5")
    with pytest.raises(ValueError, match="^brask: (lex|parse) error: "):
        kiv.q("/a | [1]", config=config)
    with pytest.raises(ValueError, match="^brask: parse error: empty query$"):
        kiv.q("", config=config)


def test_historical_reads(tmp_path):
    root = tmp_path / "vault"
    e = entry_id
    write_vault(root, states=[
        state(vault_fact(), fact("kiv/profile", e(1), {"name": "old"}),
              fact("core/path", e(1), {"path": "profiles/old", "linked": True})),
        state(fact("kiv/profile", e(2), {"name": "new"}),
              fact("core/path", e(2), {"path": "profiles/new", "linked": True})),
    ])
    config = config_for(tmp_path, root)
    assert kiv.q("/*", config=config) == ["new", "old"]
    assert kiv.q("/*", config=config, at="~1") == ["old"]
    assert kiv.q("/*", config=config, at="current") == ["new", "old"]
    with pytest.raises(ValueError, match="^substrate: malformed: "):
        kiv.q("/*", config=config, at="not a stateref")


def test_damaged_deposit_reports_integrity(tmp_path):
    root = tmp_path / "vault"
    write_vault(root, states=[state(vault_fact())], damage=[{"target": {"fact": [0, 0]}, "bytes": "tampered"}])
    with pytest.raises(ValueError) as e:
        kiv.q("/*", config=config_for(tmp_path, root))
    assert str(e.value).startswith("substrate: integrity error: ")


def test_fragments_and_data_aware_macros_run_over_the_vault(tmp_path):
    config = vault_with_protocol(tmp_path, "0.5")
    assert kiv.q("def &all: /* ; &all", config=config) == ["p"]
    # A data-aware macro reads the vault under /data while the query is parsed.
    macro = 'macro &profiles!: ^/data/*<profile> | "/${:::name}" @| join(" || ") ; &profiles!'
    assert kiv.q(macro, config=config) == ["p"]

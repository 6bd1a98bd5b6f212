"""A small builder of kiv vaults for end-to-end tests: profiles, jots with their parsed index,
files in spaces, attachments and extractions, written with the vault writer.

    b = KivVault()
    b.profile("default")
    j = b.jot("default", 12, text="hello ..world", tags=["world"])
    b.file("notes", "a/b.md", text="body")
    config = b.write(tmp_path)          # path of a config.toml naming the vault

Entries are numbered in creation order, so entry-id order is creation order.
"""

import os

from vaultwriter import BASE_NS, entry_id, fact, state, vault_fact, write_vault


def parsed_index(tags=(), categories=(), references=(), todos=(), bookmarks=(), urls=(),
                 file_references=(), cross_file_references=(), resources=(),
                 inter_jot_resources=(), unresolved_references=()):
    return {
        "jots_version": "1", "tags": list(tags), "categories": list(categories),
        "references": list(references), "unresolved_references": list(unresolved_references),
        "file_references": list(file_references),
        "cross_file_references": list(cross_file_references), "resources": list(resources),
        "inter_jot_resources": list(inter_jot_resources), "urls": list(urls),
        "bookmarks": list(bookmarks), "todos": list(todos), "diagnostics_count": 0,
    }


def todo(raw, done=False, importance=1, action=None, due=None, completed=None, description=None):
    t = {"raw": raw, "description": description or raw, "importance": importance, "done": done}
    for k, v in (("action", action), ("due", due), ("completed", completed)):
        if v is not None:
            t[k] = v
    return t


class KivVault:
    def __init__(self, protocol="0.5"):
        self._next = 1
        self.facts = [vault_fact(protocol)] if protocol is not None else []
        self.texts = {}  # entry -> bytes of its content

    def entry(self):
        e = entry_id(self._next)
        self._next += 1
        return e

    def add(self, kind, entry, body):
        self.facts.append(fact(kind, entry, body))

    def link(self, entry, path):
        self.add("core/path", entry, {"path": path, "linked": True})

    def profile(self, name, **body):
        e = self.entry()
        self.add("kiv/profile", e, dict({"name": name}, **body))
        self.link(e, f"profiles/{name}")
        return e

    def jot(self, profile, number, text=None, ext="md", created_ns=None, **index):
        e = self.entry()
        self.add("kiv/id", e, {"profile": profile, "id": number, "ext": ext})
        self.add("kiv/jot", e, {"profile": profile, "id": number, "ext": ext,
                                "created_at_ns": BASE_NS if created_ns is None else created_ns})
        self.link(e, f"jots/{profile}/{number}.{ext}")
        if index:
            self.add("jot/index", e, parsed_index(**index))
        if text is not None:
            self.texts[e] = text.encode() if isinstance(text, str) else text
        return e

    def file(self, space, path, text=None, **index):
        e = self.entry()
        self.link(e, f"space/{space}/{path}")
        if index:
            self.add("jot/index", e, parsed_index(**index))
        if text is not None:
            self.texts[e] = text.encode() if isinstance(text, str) else text
        return e

    def attachment(self, jot, filename, size=10, detached=False, extracted_text=None):
        e = self.entry()
        self.add("kiv/attachment", e, {"jot": jot, "filename": filename, "size": size,
                                       "added_at_ns": BASE_NS, "detached": detached})
        self.link(e, f"attachments/{filename}")
        if extracted_text is not None:
            x = self.entry()
            self.add("kiv/extraction", x, {"of": e, "tool": "t", "tool_version": "1"})
            self.texts[x] = extracted_text.encode()
        return e

    def write(self, directory):
        """Writes the vault under `directory`/vault and a config.toml naming it; returns the
        config path."""
        root = os.path.join(str(directory), "vault")
        entries = list(self.texts)
        blobs = write_vault(root, blobs=[{"hex": self.texts[e].hex()} for e in entries])["blobs"]
        facts = list(self.facts)
        for e, h in zip(entries, blobs):
            facts.append(fact("core/blob-ref", e, {"blob": h, "size": len(self.texts[e])}))
        write_vault(root, states=[state(*facts)])
        config = os.path.join(str(directory), "config.toml")
        with open(config, "w") as f:
            f.write(f'vault = "{root}"\n')
        return config

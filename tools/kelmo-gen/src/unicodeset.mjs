// The elements of an exemplar set written in UnicodeSet notation: "[a b c {ch} d-f \u0301]".
export function parseUnicodeSet(text) {
  const body = text.trim().replace(/^\[/, '').replace(/\]$/, '');
  const out = [];
  let i = 0, prev = null;
  const readChar = () => {
    if (body[i] === '\\') {
      const u = body.slice(i).match(/^\\u([0-9A-Fa-f]{4})|^\\U([0-9A-Fa-f]{8})|^\\x\{([0-9A-Fa-f]+)\}/);
      if (u) { i += u[0].length; return String.fromCodePoint(parseInt(u[1] ?? u[2] ?? u[3], 16)); }
      const cp = body.codePointAt(i + 1);
      i += 1 + (cp > 0xffff ? 2 : 1);
      return String.fromCodePoint(cp);
    }
    const cp = body.codePointAt(i);
    i += cp > 0xffff ? 2 : 1;
    return String.fromCodePoint(cp);
  };
  while (i < body.length) {
    const c = body[i];
    if (/\s/.test(c)) { i++; continue; }
    if (c === '{') {
      const j = body.indexOf('}', i);
      const inner = body.slice(i + 1, j);
      i = j + 1;
      let s = '';
      for (let k = 0; k < inner.length;) {
        if (inner[k] === '\\') {
          const u = inner.slice(k).match(/^\\u([0-9A-Fa-f]{4})/);
          if (u) { s += String.fromCodePoint(parseInt(u[1], 16)); k += 6; continue; }
          k++;
        }
        const cp = inner.codePointAt(k); s += String.fromCodePoint(cp); k += cp > 0xffff ? 2 : 1;
      }
      out.push(s); prev = null;
      continue;
    }
    if (c === '-' && prev !== null && i + 1 < body.length) {
      i++;
      const last = readChar();
      for (let cp = prev.codePointAt(0) + 1; cp <= last.codePointAt(0); cp++) out.push(String.fromCodePoint(cp));
      prev = null;
      continue;
    }
    prev = readChar();
    out.push(prev);
  }
  return out;
}

// Reads the standard collation rules of a locale from the CLDR collation files, following
// [import] options, and splits them into options, resets and relations.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { COLLATION_DIR } from './inputs.mjs';

function crOf(file, type) {
  const path = join(COLLATION_DIR, `${file}.xml`);
  if (!existsSync(path)) return null;
  const xml = readFileSync(path, 'utf8');
  const re = /<collation\b([^>]*)>([\s\S]*?)<\/collation\s*>/g;
  let m;
  while ((m = re.exec(xml))) {
    const attrs = m[1];
    if (!new RegExp(`type="${type}"`).test(attrs) || /alt=/.test(attrs)) continue;
    const cr = m[2].match(/<cr><!\[CDATA\[([\s\S]*?)\]\]><\/cr>/);
    return cr ? cr[1] : '';
  }
  return null;
}

// The rule text of `file` (e.g. "sr_Latn") and collation type, with imports spliced in.
export function ruleText(file, type = 'standard', depth = 0) {
  if (depth > 8) throw new Error('import loop');
  const text = crOf(file, type);
  if (text === null) return null;
  return text.replace(/\[import\s+([^\]\s]+)\s*\]/g, (_, spec) => {
    const [lang, co] = spec.split('-u-co-');
    const imported = ruleText(lang.replace(/-/g, '_'), co ?? 'standard', depth + 1);
    return imported ?? '';
  });
}

const SYNTAX = /[\u0021-\u002F\u003A-\u0040\u005B-\u0060\u007B-\u007E]/;

// Tokens: {op: '&'|'<'|'<<'|'<<<'|'<<<<'|'=', star}, {text}, {option}, '/', '|'.
function tokenize(text) {
  const tokens = [];
  let i = 0, lit = null;
  const flush = () => { if (lit !== null) { tokens.push({ text: lit }); lit = null; } };
  const add = (s) => { lit = (lit ?? '') + s; };
  while (i < text.length) {
    const c = text[i];
    if (/[\s\u200E\u200F]/.test(c)) { flush(); i++; continue; }  // pattern white space
    if (c === '#') { flush(); while (i < text.length && text[i] !== '\n') i++; continue; }
    if (c === '[') {
      flush();
      let depth = 0, j = i;
      for (; j < text.length; j++) { if (text[j] === '[') depth++; else if (text[j] === ']' && --depth === 0) break; }
      tokens.push({ option: text.slice(i + 1, j).trim() });
      i = j + 1;
      continue;
    }
    if (c === "'") {
      const j = text.indexOf("'", i + 1);
      add(j === i + 1 ? "'" : text.slice(i + 1, j));
      i = j + 1;
      continue;
    }
    if (c === '\\') {
      const u = text.slice(i).match(/^\\u([0-9A-Fa-f]{4})|^\\U([0-9A-Fa-f]{8})|^\\x\{([0-9A-Fa-f]+)\}/);
      if (u) { add(String.fromCodePoint(parseInt(u[1] ?? u[2] ?? u[3], 16))); i += u[0].length; continue; }
      const cp = text.codePointAt(i + 1);
      add(String.fromCodePoint(cp));
      i += 1 + (cp > 0xffff ? 2 : 1);
      continue;
    }
    if (c === '&' || c === '<' || c === '=') {
      flush();
      let j = i;
      if (c === '<') while (text[j] === '<') j++;
      else j++;
      const star = text[j] === '*';
      tokens.push({ op: text.slice(i, j), star });
      i = j + (star ? 1 : 0);
      continue;
    }
    if (c === '/' || c === '|') { flush(); tokens.push(c); i++; continue; }
    if (SYNTAX.test(c)) { add(c); i++; continue; }
    const cp = text.codePointAt(i);
    add(String.fromCodePoint(cp));
    i += cp > 0xffff ? 2 : 1;
  }
  flush();
  return tokens;
}

// {options: [text], chains: [{reset, before, relations: [{strength, text, prefix, extension}]}]}.
export function parseRules(text) {
  const tokens = tokenize(text ?? '');
  const options = [], chains = [];
  const STRENGTH = { '<': 1, '<<': 2, '<<<': 3, '<<<<': 4, '=': 5 };
  let i = 0;
  while (i < tokens.length) {
    const t = tokens[i];
    if (t.option !== undefined) { options.push(t.option); i++; continue; }
    if (t.op === '&') {
      i++;
      let before = null;
      if (tokens[i]?.option !== undefined) {
        const b = tokens[i].option.match(/^before\s+(\d)$/);
        if (b) before = Number(b[1]);
        i++;
      }
      const reset = tokens[i++]?.text ?? '';
      chains.push({ reset, before, relations: [] });
      continue;
    }
    if (t.op && chains.length) {
      i++;
      let prefix = null, body = tokens[i++]?.text ?? '', extension = null;
      if (tokens[i] === '|') { prefix = body; body = tokens[i + 1]?.text ?? ''; i += 2; }
      if (tokens[i] === '/') { extension = tokens[i + 1]?.text ?? ''; i += 2; }
      const strength = STRENGTH[t.op];
      const items = t.star ? [...body] : [body];
      for (const text of items) chains[chains.length - 1].relations.push({ strength, text, prefix, extension, raw: `${t.op}${t.star ? '*' : ''}${prefix ? prefix + '|' : ''}${body}${extension ? '/' + extension : ''}` });
      continue;
    }
    i++;
  }
  return { options, chains };
}

// The reorder list of the rules (the last [reorder] option wins).
export function reorderOf(options) {
  let list = [];
  for (const o of options) { const m = o.match(/^reorder\b(.*)$/); if (m) list = m[1].trim().split(/\s+/).filter(Boolean); }
  return list;
}

// Builds base.bin from the root collation data: one element run per single code point,
// identical runs shared, two-stage index below U+40000 and sorted supplementary entries above,
// followed by the script group records taken from the group-start lines.
import { readFileSync } from 'node:fs';
import { FRACTIONAL_UCA } from './inputs.mjs';

const IMPLICIT_START = 0xe0000000;
// Scripts new in this Unicode version are known to the reorder lists by their long names.
const LONG_NAMES = { Tols: 'Tolong_Siki', Tayo: 'Tai_Yo', Berf: 'Beria_Erfe', Sidt: 'Sidetic' };
const SPECIAL_NAMES = { SPACE: 'space', PUNCTUATION: 'punct', SYMBOL: 'symbol', CURRENCY: 'currency', DIGIT: 'digit' };
// Codes on the lead-byte lines that name no group of their own.
const NOT_GROUPS = new Set(['Hrkt', 'Hans', 'Hant']);

export function implicitPrimary(cp) {
  return (((0xe0 + (cp >>> 19)) << 24) | ((((cp >>> 12) & 0x7f) + 2) << 16) |
    ((((cp >>> 5) & 0x7f) + 2) << 8) | ((cp & 0x1f) + 2)) >>> 0;
}

function bytesToWeight(text, width) {
  const bytes = text.trim().split(/\s+/).filter(Boolean).map((b) => parseInt(b, 16));
  if (bytes.length > width) throw new Error(`weight too long: ${text}`);
  let v = 0;
  for (let i = 0; i < width; i++) v = v * 256 + (bytes[i] ?? 0);
  return v;
}

// One bracketed element, e.g. "[2B, 05, 9C]", "[, 88, 05]" or "[U+4E00, 10]".
function parseElement(text) {
  const fields = text.slice(1, -1).split(',').map((f) => f.trim());
  let primary, secondary, tertiary;
  if (fields[0].startsWith('U+')) {
    primary = implicitPrimary(parseInt(fields[0].slice(2), 16));
    if (fields.length === 1) [secondary, tertiary] = [0x0500, 0x05];
    else if (fields.length === 2) [secondary, tertiary] = [0x0500, parseInt(fields[1], 16)];
    else [secondary, tertiary] = [bytesToWeight(fields[1], 2), parseInt(fields[2], 16)];
  } else {
    if (fields.length !== 3) throw new Error(`bad element ${text}`);
    primary = bytesToWeight(fields[0], 4);
    secondary = bytesToWeight(fields[1], 2);
    tertiary = bytesToWeight(fields[2], 1);
  }
  return (BigInt(primary) << 32n) | (BigInt(secondary) << 16n) | (BigInt(tertiary) << 8n);
}

export function readRootTable() {
  const lines = readFileSync(FRACTIONAL_UCA, 'utf8').split('\n');
  const map = new Map(); // code point -> array of BigInt elements
  const groupLines = [];
  const leadScripts = [];
  for (const line of lines) {
    const top = line.match(/^\[top_byte\s+([0-9A-F]{2})\s+([^\]]*)\]/);
    if (top) {
      for (const code of top[2].trim().split(/\s+/)) {
        if (/^[A-Z][a-z]{3}$/.test(code) && !NOT_GROUPS.has(code) && !leadScripts.includes(code)) leadScripts.push(code);
      }
      continue;
    }
    if (!/^[0-9A-F]/.test(line)) continue;
    const semi = line.indexOf(';');
    const key = line.slice(0, semi);
    if (key.includes('|')) continue;
    const cps = key.trim().split(/\s+/).map((h) => parseInt(h, 16));
    const body = line.slice(semi + 1).split('#')[0].trim();
    const comment = line.includes('#') ? line.slice(line.indexOf('#') + 1) : '';
    const isGroup = cps.length === 2 && cps[0] === 0xfdd1;
    if (cps.length !== 1 && !isGroup) continue;
    const elements = (body.match(/\[[^\]]*\]/g) ?? []).filter((e) => e.replace(/\s/g, '') !== '[,,]').map(parseElement);
    if (isGroup) {
      if (/unassigned/.test(comment)) continue;
      groupLines.push({ primary: Number(elements[0] >> 32n), starts: /starts new lead byte/.test(comment), comment });
      continue;
    }
    map.set(cps[0], elements);
  }
  const groups = nameGroups(groupLines, leadScripts);
  return { map, groups };
}

function nameGroups(groupLines, leadScripts) {
  const groups = [];
  let script = 0;
  for (const g of groupLines) {
    const word = g.comment.trim().split(/\s+/)[0];
    let name = SPECIAL_NAMES[word];
    if (!name) {
      const code = leadScripts[script++];
      if (!code) throw new Error(`no script code for group line "${g.comment.trim()}"`);
      name = LONG_NAMES[code] ?? code;
    }
    groups.push({ primary: g.primary, starts: g.starts, name });
  }
  if (script !== leadScripts.length) throw new Error(`script codes left over: ${leadScripts.slice(script)}`);
  return groups;
}

export function buildBaseBin(root, pin) {
  const { map, groups } = root;
  const cps = [...map.keys()].sort((a, b) => a - b);
  const elements = [];
  const runIndex = new Map();
  const entryOf = new Map();
  for (const cp of cps) {
    const run = map.get(cp);
    if (run.length > 31) throw new Error(`U+${cp.toString(16)} has ${run.length} elements`);
    let index = 0;
    if (run.length > 0) {
      const key = run.join(',');
      if (!runIndex.has(key)) {
        runIndex.set(key, elements.length);
        elements.push(...run);
      }
      index = runIndex.get(key);
    }
    entryOf.set(cp, ((index << 5) | run.length) >>> 0);
  }
  const blockOf = new Map();
  for (const cp of cps) if (cp <= 0x3ffff && !blockOf.has(cp >> 6)) blockOf.set(cp >> 6, blockOf.size);
  const supplementary = cps.filter((cp) => cp > 0x3ffff);
  const names = groups.map((g) => Buffer.from(g.name, 'utf8'));
  const groupBytes = names.reduce((n, b) => n + 6 + b.length, 0);
  const A = blockOf.size, C = elements.length, S = supplementary.length, G = groups.length;
  const size = 8240 + 256 * A + 8 * C + 8 * S + groupBytes;
  const buf = Buffer.alloc(size, 0);
  buf.write('KLMB', 0, 'ascii');
  buf.writeUInt32LE(1, 4);
  buf.write(pin.padEnd(12, '0').slice(0, 12), 8, 'ascii');
  buf.writeUInt32LE(A, 20);
  buf.writeUInt32LE(C, 24);
  buf.writeUInt32LE(S, 28);
  buf.writeUInt32LE(G, 32);
  buf.writeUInt32LE(IMPLICIT_START, 36);
  for (let i = 0; i < 4096; i++) buf.writeUInt16LE(blockOf.has(i) ? blockOf.get(i) : 0xffff, 48 + 2 * i);
  const blocksAt = 8240;
  buf.fill(0xff, blocksAt, blocksAt + 256 * A);
  for (const cp of cps) {
    if (cp > 0x3ffff) continue;
    buf.writeUInt32LE(entryOf.get(cp), blocksAt + 256 * blockOf.get(cp >> 6) + 4 * (cp & 63));
  }
  let at = blocksAt + 256 * A;
  for (const e of elements) { buf.writeBigUInt64LE(e, at); at += 8; }
  for (const cp of supplementary) { buf.writeUInt32LE(cp, at); buf.writeUInt32LE(entryOf.get(cp), at + 4); at += 8; }
  groups.forEach((g, i) => {
    buf.writeUInt32LE(g.primary >>> 0, at);
    buf.writeUInt8(g.starts ? 1 : 0, at + 4);
    buf.writeUInt8(names[i].length, at + 5);
    names[i].copy(buf, at + 6);
    at += 6 + names[i].length;
  });
  if (at !== size) throw new Error('base table size mismatch');
  return { bytes: buf, stats: { A, C, S, G, size } };
}

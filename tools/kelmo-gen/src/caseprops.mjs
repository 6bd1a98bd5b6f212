// Builds case.bin: the Lowercase and Uppercase code point ranges, which the collator needs to
// tell a letter's case without any other Unicode library.
//   "KLMC", u32 version 1, u32 lower range count L, u32 upper range count U,
//   then L + U ranges {u32 first, u32 last}, each list sorted ascending.
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { UNICODE_DIR } from './inputs.mjs';

async function codePoints(property) {
  const url = pathToFileURL(join(UNICODE_DIR, 'Binary_Property', property, 'code-points.mjs')).href;
  return (await import(url)).default;
}

function toRanges(cps) {
  const sorted = [...cps].sort((a, b) => a - b);
  const ranges = [];
  for (const cp of sorted) {
    const last = ranges[ranges.length - 1];
    if (last && last[1] + 1 === cp) last[1] = cp;
    else ranges.push([cp, cp]);
  }
  return ranges;
}

export async function readCaseSets() {
  return { lower: new Set(await codePoints('Lowercase')), upper: new Set(await codePoints('Uppercase')) };
}

export function buildCaseBin(sets) {
  const lower = toRanges(sets.lower), upper = toRanges(sets.upper);
  const buf = Buffer.alloc(16 + 8 * (lower.length + upper.length));
  buf.write('KLMC', 0, 'ascii');
  buf.writeUInt32LE(1, 4);
  buf.writeUInt32LE(lower.length, 8);
  buf.writeUInt32LE(upper.length, 12);
  [...lower, ...upper].forEach(([a, b], i) => { buf.writeUInt32LE(a, 16 + 8 * i); buf.writeUInt32LE(b, 20 + 8 * i); });
  return buf;
}

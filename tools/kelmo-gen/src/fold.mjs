// Builds fold.bin: Unicode simple case folding (statuses C and S), sorted by source code point.
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { UNICODE_DIR } from './inputs.mjs';

export async function readFoldPairs() {
  const pairs = new Map();
  for (const status of ['C', 'S']) {
    const url = pathToFileURL(join(UNICODE_DIR, 'Case_Folding', status, 'code-points.mjs')).href;
    for (const [from, to] of (await import(url)).default) pairs.set(from, to);
  }
  return [...pairs].sort((a, b) => a[0] - b[0]);
}

export function buildFoldBin(pairs) {
  const buf = Buffer.alloc(12 + 8 * pairs.length);
  buf.write('KLMF', 0, 'ascii');
  buf.writeUInt32LE(1, 4);
  buf.writeUInt32LE(pairs.length, 8);
  pairs.forEach(([from, to], i) => { buf.writeUInt32LE(from, 12 + 8 * i); buf.writeUInt32LE(to, 16 + 8 * i); });
  return buf;
}

#!/usr/bin/env node
// kelmo-gen: writes the compiled-in collation data of kelmo under kelmo/data/.
//
//   cd tools/kelmo-gen && npm ci --ignore-scripts && node gen.mjs
//
// The output depends only on the pinned inputs (package-lock.json) and on the oracle built into
// the running node (its ICU version is recorded); running it twice gives identical files.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { buildBaseBin, readRootTable } from './src/base.mjs';
import { buildFoldBin, readFoldPairs } from './src/fold.mjs';
import { buildCaseBin, readCaseSets } from './src/caseprops.mjs';
import { generateTailorings } from './src/tailor.mjs';
import {
  CLDR_VERSION, FRACTIONAL_UCA, GENERATOR, GENERATOR_VERSION, OUT_DIR, UCA_VERSION,
  pinString, pinnedPackages, sha256File,
} from './src/inputs.mjs';
import { createHash } from 'node:crypto';

const only = process.argv.slice(2);
const pin = pinString();
mkdirSync(OUT_DIR, { recursive: true });
const written = new Map();
function write(name, bytes) {
  writeFileSync(join(OUT_DIR, name), bytes);
  written.set(name, createHash('sha256').update(bytes).digest('hex'));
}

const root = readRootTable();
const base = buildBaseBin(root, pin);
write('base.bin', base.bytes);
const foldPairs = await readFoldPairs();
write('fold.bin', buildFoldBin(foldPairs));
const caseSets = await readCaseSets();
write('case.bin', buildCaseBin(caseSets));
console.log(`base.bin: ${JSON.stringify(base.stats)}; fold.bin: ${foldPairs.length} pairs`);

const tailor = only.includes('--no-tailorings') ? null : await generateTailorings({ root, foldPairs, caseSets, pin, write });

const provenance = {
  generator: GENERATOR,
  generatorVersion: GENERATOR_VERSION,
  cldr: CLDR_VERSION,
  uca: UCA_VERSION,
  pins: pin,
  inputs: pinnedPackages(),
  sources: { 'cldr/3rdparty/cldr/common/uca/FractionalUCA.txt': sha256File(FRACTIONAL_UCA) },
  oracle: tailor ? tailor.oracle : null,
  outputs: Object.fromEntries([...written].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))),
};
writeFileSync(join(OUT_DIR, 'provenance.json'), JSON.stringify(provenance, null, 2) + '\n');

// Generates the tailoring files, the registry and the agreement word lists.
//
// For each file: the locale's main exemplar letters are put in root order, the CLDR standard
// rules are applied to that list (insertions after or before a reset, secondary ties, tertiary
// variants), and the resulting order is written in the file's form. The result is then
// measured against the oracle (the ICU collator of the running node) on words built from the
// exemplars; the tier follows from that measurement.
import { mkdirSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { CLDR_MISC, CLDR_VERSION, GENERATOR, GENERATOR_VERSION, REPO_ROOT, UCA_VERSION, pinnedPackages } from './inputs.mjs';
import { JSON_FILES, TEXT_FILES, aliasesOf, fileName, registryRows, sourceLocale } from './locales.mjs';
import { chooseAnchors, compareKeys, compileOrdered, compileWeighted, cpsOf, makeRoot, sortKey } from './model.mjs';
import { parseRules, reorderOf, ruleText } from './rules.mjs';
import { parseUnicodeSet } from './unicodeset.mjs';

const AGREEMENT_DIR = join(REPO_ROOT, 'kelmo', 'tests', 'agreement');
const WORDS_PER_LOCALE = 160;
// Locales whose digraphs match in every case pattern, including lower-upper ("gY").
const ALL_CASE_PATTERNS = new Set(['hu']);
// Deliberate departures from the CLDR order: extra rules applied after the locale's own.
const DELIBERATE_RULES = { ru: '&е<ё' };

const lower = (s) => s.normalize('NFC').toLowerCase().normalize('NFC');
const upperSingle = (s) => { const u = s.toUpperCase(); return cpsOf(u).length === cpsOf(s).length ? u : s; };
const cmpStr = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

function exemplars(locale) {
  for (const tag of [locale, locale.split('-')[0]]) {
    const path = join(CLDR_MISC, tag, 'characters.json');
    if (!existsSync(path)) continue;
    const chars = JSON.parse(readFileSync(path, 'utf8')).main[tag].characters;
    return parseUnicodeSet(chars.exemplarCharacters);
  }
  return [];
}

// Which level first tells a from b in the root order: 1, 2, or 3 when neither does.
function rootLevel(ctx, a, b) {
  const x = ctx.rootKey(a), y = ctx.rootKey(b);
  for (let l = 0; l < 2; l++) if (compareKeys([x[l], []], [y[l], []]) !== 0) return l + 1;
  return 3;
}

// The locale's letters in tailored order: nodes {s, strength (to the previous node), moved}.
export function orderModel(ctx, letters, rules, extraRules) {
  const divergences = [];
  const sorted = [...new Set(letters)].sort((a, b) => compareKeys(ctx.rootKey(a), ctx.rootKey(b)) || cmpStr(a, b));
  const nodes = sorted.map((s, i) => ({ s, strength: i === 0 ? 1 : rootLevel(ctx, sorted[i - 1], s), moved: false }));
  const variants = new Map(); // letter -> [{text, strength}]
  const find = (s) => nodes.findIndex((n) => n.s === s);
  // A reset to a text that is no letter of the list (a sequence) is placed by its root order
  // and only serves as a position.
  const insertAtRootPosition = (s) => {
    // After the node that precedes it most closely in the root order, among the nodes still
    // in their root places (moved ones no longer say anything about the root order).
    const key = ctx.rootKey(s);
    let best = -1;
    nodes.forEach((n, i) => {
      if (n.moved) return;
      const k = ctx.rootKey(n.s);
      if (compareKeys(k, key) <= 0 && (best < 0 || compareKeys(k, ctx.rootKey(nodes[best].s)) >= 0)) best = i;
    });
    let q = best + 1;
    while (q < nodes.length && q > 0 && nodes[q].strength > 1 && rootLevel(ctx, s, nodes[q].s) > 1 && compareKeys(ctx.rootKey(nodes[q].s), key) <= 0) q++;
    nodes.splice(q, 0, { s, strength: q === 0 ? 1 : rootLevel(ctx, nodes[q - 1].s, s), moved: false, phantom: cpsOf(s).length > 1 });
    if (q + 1 < nodes.length) nodes[q + 1].strength = Math.min(nodes[q + 1].strength, rootLevel(ctx, s, nodes[q + 1].s));
    return q;
  };
  // A node's canonical variants (its letter followed by combining marks) move with it, as they
  // do in the reference collator, which decomposes them.
  const isVariantOf = (v, base) => {
    const d = v.normalize('NFD'), b = base.normalize('NFD');
    return d.length > b.length && d.startsWith(b) && /^\p{M}+$/u.test(d.slice(b.length));
  };
  const remove = (j) => {
    let k = j + 1;
    while (k < nodes.length && nodes[k].strength > 1 && isVariantOf(nodes[k].s, nodes[j].s)) k++;
    const taken = nodes.splice(j, k - j);
    if (j < nodes.length && nodes[j].strength > taken[0].strength) nodes[j].strength = taken[0].strength;
    return taken.slice(1);
  };
  for (const chain of [...rules.chains, ...extraRules.chains]) {
    if (!chain.reset) { divergences.push({ kind: 'reset', pattern: '&' }); continue; }
    const x = lower(chain.reset);
    if (ctx.rootKey(x)[0].length === 0) {
      // Reordering of marks that are ignorable at level 1 cannot be written in either form.
      divergences.push({ kind: 'secondary marks', pattern: `&${chain.reset}${chain.relations.map((r) => r.raw).join('')}` });
      continue;
    }
    let p = find(x);
    if (p < 0) p = insertAtRootPosition(x);
    let before = chain.before;
    for (const rel of chain.relations) {
      if (rel.prefix !== null) { divergences.push({ kind: 'context', pattern: rel.raw }); continue; }
      if (rel.extension !== null) divergences.push({ kind: 'expansion', pattern: rel.raw });
      if (rel.strength >= 3) {
        const text = rel.text.normalize('NFC');
        const j = find(text);
        if (j >= 0 && j !== p) {
          const current = nodes[p];
          remove(j);
          p = nodes.indexOf(current);
        }
        const list = variants.get(nodes[p].s) ?? [];
        list.push({ text, strength: rel.strength });
        variants.set(nodes[p].s, list);
        continue;
      }
      const y = lower(rel.text);
      if (cpsOf(y).length > 2) { divergences.push({ kind: 'contraction', pattern: rel.raw }); continue; }
      if (y === nodes[p].s) continue;
      const j = find(y);
      let followers = [];
      if (j >= 0) {
        const current = nodes[p];
        followers = remove(j);
        p = nodes.indexOf(current);
        if (p < 0) { divergences.push({ kind: 'reset', pattern: rel.raw }); break; }
      }
      let q;
      const moved = [{ s: y, strength: rel.strength, moved: true }, ...followers.map((f) => ({ ...f, strength: 2, moved: false }))];
      if (before !== null) {
        q = p;
        while (q > 0 && nodes[q].strength > rel.strength) q--;
        moved[0].strength = nodes[q] ? nodes[q].strength : 1;
        nodes.splice(q, 0, ...moved);
        nodes[q + moved.length].strength = rel.strength;
        before = null;
      } else {
        q = p + 1;
        while (q < nodes.length && nodes[q].strength > rel.strength) q++;
        nodes.splice(q, 0, ...moved);
      }
      p = q;
    }
  }
  const groups = [];
  for (const n of nodes.filter((x) => !x.phantom)) {
    if (n.strength === 1 || !groups.length) groups.push([n]);
    else groups[groups.length - 1].push(n);
  }
  return { groups, variants, divergences };
}

function caseOf(ctx, cp) {
  return (cp >= 0x61 && cp <= 0x7a) || (cp >= 0xaa && ctx.caseSets.lower.has(cp)) ? 'l' : 'U';
}

function textForm(ctx, tag, model, reorder, tier) {
  const divergences = [];
  const buckets = [];
  const withUpper = (l) => { const up = upperSingle(l); return up !== l ? [up, l] : [l]; };
  const groups = model.groups.filter((g) => {
    if (cpsOf(g[0].s).length === 1) return true;
    divergences.push({ kind: 'contraction', pattern: g[0].s });
    return false;
  });
  const heads = groups.map((g) => cpsOf(g[0].s));
  const cands = heads.map((c) => { const r = ctx.root.map.get(c[0]); return r && r.length === 1 && r[0][0] ? r[0][0] : null; });
  const anchors = chooseAnchors(cands);
  groups.forEach((g, i) => {
    const head = g[0].s;
    const bucket = withUpper(head);
    // An inserted letter takes its canonical variants along (they tie with it at level 2).
    if (!anchors[i]) for (const n of g.slice(1)) if (!n.moved && cpsOf(n.s).length === 1) bucket.push(...withUpper(n.s));
    buckets.push(bucket);
    for (const n of g.slice(1)) if (n.moved) divergences.push({ kind: 'secondary', pattern: `${head} << ${n.s}` });
  });
  return { buckets: buckets.map((b) => b.flatMap(cpsOf)), lines: buckets.map((b) => b.join('')), reorder, divergences };
}

function renderText(tag, form, tier) {
  const out = [`#! locale ${tag}`];
  const aliases = aliasesOf(tag);
  if (aliases.length) out.push(`#! aliases ${aliases.join(' ')}`);
  out.push(`#! tier ${tier}`);
  if (form.reorder.length) out.push(`#! reorder ${form.reorder.join(' ')}`);
  out.push(`#! cldr ${CLDR_VERSION}`);
  out.push(`#! gen ${genLine()}`);
  out.push(`# generated by ${GENERATOR} ${GENERATOR_VERSION} from the CLDR collation rules`);
  out.push('# one bucket per line, in collation order');
  out.push('# the code points of a line share a primary position, uppercase first');
  out.push('# do not edit by hand: change the generator and run it again');
  return out.concat(form.lines).join('\n') + '\n';
}

let PIN = '';
const genLine = () => `cldr ${CLDR_VERSION} | uca ${UCA_VERSION} | ${GENERATOR} ${GENERATOR_VERSION} | pins ${PIN}`;

function jsonForm(ctx, tag, model, reorder) {
  const divergences = [];
  let alphabet = model.groups.map((g) => [g[0].s, ...g.slice(1).filter((n) => n.moved).map((n) => n.s)]);
  // A two-letter sequence that the rules make a variant of a letter ("aa" of "å") becomes a
  // digraph in that letter's tie group.
  alphabet = alphabet.map((bucket) => {
    const out = [...bucket];
    for (const l of bucket) {
      for (const v of model.variants.get(l) ?? []) {
        const low = lower(v.text);
        if (cpsOf(low).length === 2 && cpsOf(l).length === 1 && !out.includes(low) && !alphabet.some((b) => b.includes(low))) out.push(low);
      }
    }
    return out;
  });
  // Digraphs: keep those that do not make a code point both begin and end a digraph.
  const firsts = new Set(), seconds = new Set(), dropped = new Set();
  for (const bucket of alphabet) for (const l of bucket) {
    const c = cpsOf(l);
    if (c.length !== 2) continue;
    if (firsts.has(c[1]) || seconds.has(c[0])) { dropped.add(l); divergences.push({ kind: 'digraph', pattern: l }); continue; }
    firsts.add(c[0]); seconds.add(c[1]);
  }
  alphabet = alphabet.map((b) => b.filter((l) => !dropped.has(l))).filter((b) => b.length);
  const digraphs = [], precomposed = {}, equivalents = {}, derived = {};
  const inAlphabet = new Set(alphabet.flat());
  for (const bucket of alphabet) for (const l of bucket) {
    const c = cpsOf(l);
    const vars = [...(model.variants.get(l) ?? []), ...[...model.variants.values()].flat().filter((v) => c.length === 2 && lower(v.text) === l)];
    if (c.length === 2) {
      let cases = ['ll'];
      for (const v of vars) {
        const vc = cpsOf(v.text);
        if (vc.length !== 2 || lower(v.text) !== l) continue;
        const pat = caseOf(ctx, vc[0]) + caseOf(ctx, vc[1]);
        if (!cases.includes(pat)) cases.push(pat);
      }
      if (ALL_CASE_PATTERNS.has(tag)) cases = ['ll', 'lU', 'Ul', 'UU'];
      const ordered = ['ll', 'lU', 'Ul', 'UU'].filter((p) => cases.includes(p));
      const d = [String.fromCodePoint(c[0]), String.fromCodePoint(c[1])];
      if (ordered.join('|') !== 'll|Ul|UU') d.push(ordered.join('|'));
      digraphs.push(d);
    }
    for (const v of vars) {
      const vc = cpsOf(v.text);
      // Skip what folding already reaches at comparison time.
      if (vc.length !== 1 || inAlphabet.has(v.text) || (c.length === 1 && (ctx.root.fold.get(vc[0]) ?? vc[0]) === c[0])) continue;
      if (v.strength === 5 && c.length === 1) (equivalents[l] ??= []).push(v.text);
      else (precomposed[l] ??= []).push(v.text);
    }
  }
  // Canonical variants of letters that lose their base primary (insertions and later tie-group
  // members) sort with that letter at level 1 and keep their mark at level 2.
  const cands = alphabet.map((b) => { const c = cpsOf(b[0]); const r = c.length === 1 ? ctx.root.map.get(c[0]) : null; return r && r.length === 1 && r[0][0] ? r[0][0] : null; });
  const anchors = chooseAnchors(cands);
  const rebased = new Set();
  alphabet.forEach((b, i) => b.forEach((l, k) => { if (cpsOf(l).length === 1 && (k > 0 || !anchors[i])) rebased.add(l); }));
  // The base of a variant is the rebased letter whose decomposition it extends by exactly one
  // mark ("ắ" extends "ă" by an acute).
  const rebasedParts = [...rebased].map((l) => ({ l, nfd: [...l.normalize('NFD')] }));
  for (const g of model.groups) for (const n of g) {
    if (n.moved || inAlphabet.has(n.s) || cpsOf(n.s).length !== 1) continue;
    const nfd = [...n.s.normalize('NFD')];
    for (const { l, nfd: base } of rebasedParts) {
      if (base[0] !== nfd[0] || nfd.length !== base.length + 1) continue;
      const rest = [...nfd.slice(1)];
      if (!base.slice(1).every((m) => { const i = rest.indexOf(m); if (i < 0) return false; rest.splice(i, 1); return true; })) continue;
      const r = ctx.root.map.get(rest[0].codePointAt(0));
      if (r && r.length && r[0][1] && r[0][0] === 0) derived[n.s] = [l, rest[0]];
      break;
    }
  }
  for (const list of [...Object.values(precomposed), ...Object.values(equivalents)]) list.sort((a, b) => a.codePointAt(0) - b.codePointAt(0));
  const doc = { locale: tag };
  const aliases = aliasesOf(tag);
  if (aliases.length) doc.aliases = aliases;
  doc.tier = 'perfect';
  doc.alphabet = alphabet.map((b) => (b.length === 1 ? b[0] : b));
  if (digraphs.length) doc.digraphs = digraphs;
  if (Object.keys(precomposed).length) doc.precomposed = precomposed;
  if (Object.keys(equivalents).length) doc.equivalents = equivalents;
  if (Object.keys(derived).length) doc.derived = derived;
  if (reorder.length) doc.reorder = reorder;
  return { doc, divergences };
}

// Deterministic pseudo-random numbers seeded by the locale.
function rng(seedText) {
  let s = 0;
  for (const c of seedText) s = (Math.imul(s, 31) + c.codePointAt(0)) >>> 0;
  return () => { s = (s + 0x6d2b79f5) >>> 0; let t = s; t = Math.imul(t ^ (t >>> 15), t | 1); t ^= t + Math.imul(t ^ (t >>> 7), t | 61); return ((t ^ (t >>> 14)) >>> 0) / 4294967296; };
}

function wordsFor(tag, letters) {
  const lower = [...new Set(letters)];
  const words = new Set();
  for (const l of lower) { words.add(l); words.add(upperSingle(l)); }
  const rand = rng(tag);
  const pick = () => lower[Math.floor(rand() * lower.length)];
  while (words.size < WORDS_PER_LOCALE + 2 * lower.length && lower.length) {
    const n = 2 + Math.floor(rand() * 3);
    let w = '';
    for (let i = 0; i < n; i++) w += pick();
    if (rand() < 0.25) w = upperSingle(w[0]) + w.slice(1);
    words.add(w);
  }
  return [...words].filter((w) => !/\s/.test(w)).sort(cmpStr);
}

// Share of word pairs whose order (levels 1 and 2) matches the oracle, and examples of the rest.
function measure(words, oracleCompare, ours) {
  let agree = 0, total = 0;
  const examples = [];
  for (let i = 0; i < words.length; i++) for (let j = i + 1; j < words.length; j++) {
    const a = Math.sign(oracleCompare(words[i], words[j])), b = Math.sign(ours(words[i], words[j]));
    total++;
    if (a === b) agree++;
    else if (examples.length < 3) examples.push(a < 0 ? `${words[i]} < ${words[j]}` : a > 0 ? `${words[j]} < ${words[i]}` : `${words[i]} = ${words[j]}`);
  }
  return { agree, total, percent: total ? Math.floor((10000 * agree) / total) / 100 : 100, examples };
}

export async function generateTailorings({ root: rootTable, foldPairs, caseSets, pin, write }) {
  PIN = pin;
  const root = makeRoot(rootTable, foldPairs, caseSets);
  const rootT = compileOrdered(root, [], []);
  const keyCache = new Map();
  const ctx = {
    root, caseSets,
    rootKey: (s) => { let k = keyCache.get(s); if (!k) { k = sortKey(root, rootT, s); keyCache.set(s, k); } return k; },
  };
  mkdirSync(AGREEMENT_DIR, { recursive: true });
  const summary = [];
  const files = [];
  for (const tag of [...TEXT_FILES, ...JSON_FILES].sort(cmpStr)) {
    const src = sourceLocale(tag);
    const rules = parseRules(ruleText(src.replace(/-/g, '_')) ?? '');
    const extra = parseRules(DELIBERATE_RULES[tag] ?? '');
    const letters = exemplars(src).map(lower).filter((l) => /^\p{L}/u.test(l) && cpsOf(l).length === 1);
    const model = orderModel(ctx, letters, rules, extra);
    const reorder = reorderOf(rules.options);
    const unexpressed = rules.options.filter((o) => !/^(reorder|normalization|suppressContractions)\b/.test(o));
    const oracleLocale = new Intl.Collator(src).resolvedOptions().locale;
    const oracleKnows = oracleLocale.split('-')[0] === src.split('-')[0];
    const oracle = new Intl.Collator(src, { sensitivity: 'accent' });
    const words = wordsFor(tag, letters);
    let compiled, form;
    try {
      if (TEXT_FILES.includes(tag)) {
        form = textForm(ctx, tag, model, reorder);
        compiled = compileOrdered(root, form.buckets, reorder);
      } else {
        form = jsonForm(ctx, tag, model, reorder);
        compiled = compileWeighted(root, form.doc);
      }
    } catch (e) {
      throw new Error(`${tag}: ${e.message}`);
    }
    const keys = new Map(words.map((w) => [w, sortKey(root, compiled, w)]));
    const m = measure(words, oracle.compare, (a, b) => compareKeys(keys.get(a), keys.get(b)));
    let tier = m.percent === 100 ? 'perfect' : 'approximate';
    if (DELIBERATE_RULES[tag]) tier = 'deliberate';
    if (!oracleKnows) tier = 'approximate';
    const divergences = [...model.divergences, ...form.divergences].map((d) => ({
      kind: d.kind, axis: 'order', pattern: d.pattern, examples: [], severity: 'minor', generated: true,
    }));
    for (const o of unexpressed) divergences.push({ kind: 'option', axis: 'order', pattern: `[${o}]`, examples: [], severity: 'minor', generated: true });
    if (m.percent < 100) divergences.push({ kind: 'measured', axis: 'levels 1-2', pattern: `${m.total - m.agree} of ${m.total} word pairs ordered unlike the oracle`, examples: m.examples, severity: m.percent >= 99 ? 'minor' : 'major', generated: true });
    if (!oracleKnows) divergences.push({ kind: 'oracle', axis: 'all', pattern: `the oracle has no order for ${src}; the CLDR rules were followed unmeasured`, examples: [], severity: 'major', generated: true });
    let contents;
    if (TEXT_FILES.includes(tag)) {
      contents = renderText(tag, form, tier);
    } else {
      form.doc.tier = tier;
      form.doc.provenance = { generator: GENERATOR, generatorVersion: GENERATOR_VERSION, cldr: CLDR_VERSION, uca: UCA_VERSION, source: `common/collation/${src.replace(/-/g, '_')}.xml`, pins: pin };
      form.doc.divergences = divergences;
      contents = JSON.stringify(form.doc, null, 2) + '\n';
    }
    write(fileName(tag), Buffer.from(contents, 'utf8'));
    files.push(fileName(tag));
    // The agreement list: words in oracle order, oracle-equal words on one line.
    const sorted = [...words].sort((a, b) => oracle.compare(a, b) || cmpStr(a, b));
    const lines = [];
    sorted.forEach((w, i) => { if (i > 0 && oracle.compare(sorted[i - 1], w) === 0) lines[lines.length - 1] += ' ' + w; else lines.push(w); });
    writeFileSync(join(AGREEMENT_DIR, `${tag}.txt`), [`# locale ${tag}`, `# oracle ${oracleLocale} (ICU ${process.versions.icu})`, `# agreement ${m.agree} ${m.total}`, ...lines].join('\n') + '\n');
    summary.push({ tag, tier, agreement: m.percent, pairs: m.total, oracle: oracleKnows ? oracleLocale : `none (${oracleLocale})` });
    if (process.env.KELMO_GEN_DEBUG && m.percent < 100) console.log(tag, m.examples.join(' | '));
  }
  write('registry.tsv', Buffer.from(registryRows().map(([t, f]) => `${t}\t${f}`).join('\n') + '\n', 'utf8'));
  write('files.inc', Buffer.from(files.sort(cmpStr).map((f) => `        embed_file "${f}"`).join('\n') + '\n', 'utf8'));
  write('tiers.tsv', Buffer.from(['tag\ttier\tagreement\tpairs\toracle', ...summary.map((s) => `${s.tag}\t${s.tier}\t${s.agreement.toFixed(2)}\t${s.pairs}\t${s.oracle}`)].join('\n') + '\n', 'utf8'));
  return { oracle: { runtime: `node ${process.versions.node}`, icu: process.versions.icu, cldr: process.versions.cldr, unicode: process.versions.unicode } };
}

// A model of the runtime collator (kelmo/src), used to measure how far a generated tailoring
// agrees with the oracle before it is written. It follows the same algorithms: ordered and
// weighted compilation, the element iterator and the two-level comparison (levels 1 and 2,
// which is all that sorting by locale compares).
import { implicitPrimary } from './base.mjs';

const SPECIAL = new Set(['space', 'punct', 'symbol', 'currency', 'digit']);

export function makeRoot(rootTable, foldPairs, caseSets) {
  const map = new Map();
  for (const [cp, run] of rootTable.map) {
    map.set(cp, run.map((e) => [Number(e >> 32n), Number((e >> 16n) & 0xffffn), Number((e >> 8n) & 0xffn)]));
  }
  return { map, groups: rootTable.groups, fold: new Map(foldPairs), caseSets };
}

const isLower = (root, cp) => (cp >= 0x61 && cp <= 0x7a) || (cp >= 0xaa && root.caseSets.lower.has(cp));
const isUpper = (root, cp) => (cp >= 0x41 && cp <= 0x5a) || (cp >= 0xc0 && root.caseSets.upper.has(cp));
export const cpsOf = (s) => [...s].map((c) => c.codePointAt(0));

function significant(p) { let k = 4; while (k > 1 && ((p >>> (8 * (4 - k))) & 0xff) === 0) k--; return k; }

function gapPrimary(anchor, h, below) {
  const g = 2 * h + 2;
  if (g > 254) throw new Error(`PrimaryGapExhausted ${h}`);
  const k = significant(anchor), shift = 8 * (4 - k), byte = (anchor >>> shift) & 0xff;
  if (k === 4 || (below ? byte < 4 : byte === 0xff)) throw new Error('AnchorTooDeep');
  let p = (anchor & ~(0xff << shift)) >>> 0;
  p = (p | ((below ? byte - 1 : byte + 1) << shift) | (g << (shift - 8))) >>> 0;
  return p;
}

export function chooseAnchors(cands) {
  const n = cands.length, len = new Array(n).fill(0), pred = new Array(n).fill(-1);
  let best = 0, end = -1;
  for (let i = 0; i < n; i++) {
    if (cands[i] == null) continue;
    len[i] = 1;
    for (let j = 0; j < i; j++) if (cands[j] != null && cands[j] < cands[i] && len[j] + 1 > len[i]) { len[i] = len[j] + 1; pred[i] = j; }
    if (len[i] > best) { best = len[i]; end = i; }
  }
  const anchor = new Array(n).fill(false);
  for (let i = end; i !== -1; i = pred[i]) anchor[i] = true;
  return anchor;
}

function assignPrimaries(cands) {
  const anchor = chooseAnchors(cands);
  const first = anchor.indexOf(true);
  if (first < 0 && cands.length) throw new Error('UnanchoredInsertion');
  let h = 0, cur = 0;
  return cands.map((c, i) => {
    if (anchor[i]) { cur = c; h = 0; return { primary: c, anchor: true }; }
    h++;
    const below = i < first;
    return { primary: gapPrimary(below ? cands[first] : cur, h, below), anchor: false };
  });
}

export function buildPermutation(root, names) {
  const blocks = [];
  for (const g of root.groups) {
    if (g.starts || !blocks.length) blocks.push({ lead: g.primary >>> 24, names: [], special: false });
    const b = blocks[blocks.length - 1];
    b.names.push(g.name);
    if (SPECIAL.has(g.name)) b.special = true;
  }
  blocks.forEach((b, i) => { b.span = (i + 1 < blocks.length ? blocks[i + 1].lead : 0xe0) - b.lead; });
  const entries = [], named = new Set();
  for (const n of names) {
    if (n === 'others') { entries.push(-1); continue; }
    if (n === 'Hani' || n === 'Hang') throw new Error(`UnsupportedReorderGroup ${n}`);
    const i = blocks.findIndex((b) => b.names.includes(n));
    if (i < 0) throw new Error(`UnknownReorderGroup ${n}`);
    entries.push(i); named.add(i);
  }
  const order = [], placed = new Set();
  const place = (i) => { if (!placed.has(i)) { placed.add(i); order.push(i); } };
  blocks.forEach((b, i) => { if (b.special && !named.has(i)) place(i); });
  for (const e of entries) {
    if (e >= 0) place(e);
    else blocks.forEach((b, i) => { if (!b.special && !named.has(i)) place(i); });
  }
  blocks.forEach((b, i) => place(i));
  const perm = Array.from({ length: 256 }, (_, i) => i);
  let o = blocks[0].lead;
  for (const i of order) for (let j = 0; j < blocks[i].span; j++) perm[blocks[i].lead + j] = o++;
  return perm;
}

const permute = (e, perm) => (perm && e[0] !== 0 ? [((perm[e[0] >>> 24] << 24) | (e[0] & 0xffffff)) >>> 0, e[1], e[2]] : e);

export function compileOrdered(root, buckets, reorder) {
  const perm = reorder.length ? buildPermutation(root, reorder) : null;
  const cands = buckets.map((b) => {
    let primary = null, single = null;
    for (const cp of b) {
      const run = root.map.get(cp);
      if (!run || !run.length) return null;
      if (run.slice(1).some((e) => e[0] !== 0)) return null;
      const p = run[0][0];
      if (p === 0 || (primary !== null && primary !== p)) return null;
      primary = p;
      if (run.length === 1 && single === null) single = p;
    }
    return single;
  });
  const prim = assignPrimaries(cands);
  const elements = new Map();
  buckets.forEach((b, i) => b.forEach((cp, m) => {
    const run = root.map.get(cp);
    let e;
    if (prim[i].anchor) e = run[0];
    else {
      let t = m === 0 && b.length > 1 ? 0x85 : 0x05;
      if (run && run.length && run[0][2] !== 0) t = run[0][2];
      e = [prim[i].primary, 0x0500, t];
    }
    elements.set(cp, permute(e, perm));
  }));
  return { elements, perm, weighted: false };
}

export function compileWeighted(root, j) {
  const fold = (cp) => root.fold.get(cp) ?? cp;
  const digraphDecls = (j.digraphs ?? []).map(([a, b, cases]) => ({ a: cpsOf(a)[0], b: cpsOf(b)[0], mask: caseMask(cases) }));
  for (const d of digraphDecls) for (const o of digraphDecls) if (d !== o && d.a === o.b) throw new Error('AmbiguousDigraphs');
  const perm = j.reorder && j.reorder.length ? buildPermutation(root, j.reorder) : null;
  const buckets = j.alphabet.map((x) => (Array.isArray(x) ? x : [x]).map(cpsOf));
  for (const b of buckets) for (const l of b) if (l.length > 2 || !l.length) throw new Error(`alphabet entry ${String.fromCodePoint(...l)} has more than two codepoints`);
  const single = (l) => {
    if (l.length !== 1) return null;
    const run = root.map.get(l[0]);
    return run && run.length === 1 && run[0][0] !== 0 ? run[0] : null;
  };
  const ownT = (l) => { if (l.length === 1) { const r = root.map.get(l[0]); if (r && r.length && r[0][2] !== 0) return r[0][2]; } return 5; };
  const prim = assignPrimaries(buckets.map((b) => (single(b[0]) ? single(b[0])[0] : null)));
  const elements = new Map(), letters = new Map(), digraphs = [];
  const place = (l, e) => {
    const key = String.fromCodePoint(...l);
    if (!letters.has(key)) letters.set(key, e);
    if (l.length === 1) { if (!elements.has(l[0])) elements.set(l[0], e); return; }
    const d = digraphDecls.find((x) => x.a === l[0] && x.b === l[1]);
    digraphs.push({ a: fold(l[0]), b: fold(l[1]), e, mask: d ? d.mask : 1 | 4 | 8 });
  };
  buckets.forEach((b, i) => {
    const head = prim[i].anchor ? single(b[0]) : [prim[i].primary, 0x0500, ownT(b[0])];
    place(b[0], head);
    const hi = head[1] >> 8;
    if (b.length > 1 && ((head[1] & 0xff) || hi < 1 || hi > 254 || b.length > 127)) throw new Error('SecondaryGapExhausted');
    for (let k = 2; k <= b.length; k++) place(b[k - 1], [head[0], ((hi + 1) << 8) | (2 * k), ownT(b[k - 1])]);
  });
  for (const [target, members] of Object.entries(j.precomposed ?? {})) {
    const e = letters.get(target);
    if (!e) throw new Error(`precomposed target ${target} is not in the alphabet`);
    for (const m of members) {
      const c = cpsOf(m); if (c.length !== 1 || elements.has(c[0])) continue;
      elements.set(c[0], [e[0], e[1], isUpper(root, c[0]) ? 0x87 : isLower(root, c[0]) ? 0x07 : 0x47]);
    }
  }
  for (const [key, members] of Object.entries(j.equivalents ?? {})) {
    const e = letters.get(key);
    if (!e || cpsOf(key).length !== 1) throw new Error(`equivalents key ${key}`);
    for (const m of members) { const c = cpsOf(m); if (c.length === 1 && !elements.has(c[0])) elements.set(c[0], e); }
  }
  for (const [key, [base, mark]] of Object.entries(j.derived ?? {})) {
    const e = letters.get(base), mr = root.map.get(cpsOf(mark)[0]);
    if (!e || cpsOf(base).length !== 1) throw new Error(`derived member ${base}`);
    if (!mr || !mr.length || !mr[0][1]) throw new Error(`derived mark ${mark}`);
    const k = cpsOf(key)[0];
    if (!elements.has(k)) elements.set(k, [e[0], mr[0][1], e[2]]);
  }
  const decompositions = new Map();
  for (const [key, [base, mark]] of Object.entries(j.decompositions ?? {})) {
    const mr = root.map.get(cpsOf(mark)[0]);
    if (!mr || !mr.length || !mr[0][1]) throw new Error(`decomposition mark ${mark}`);
    decompositions.set(fold(cpsOf(key)[0]), { base: fold(cpsOf(base)[0]), mark: mr[0] });
  }
  for (const [cp, e] of elements) elements.set(cp, permute(e, perm));
  for (const d of digraphs) d.e = permute(d.e, perm);
  const starts = new Set(digraphs.map((d) => d.a));
  for (const [k, d] of decompositions) if (starts.has(d.base)) starts.add(k);
  return { elements, perm, weighted: true, digraphs, starts, decompositions };
}

function caseMask(cases) {
  if (cases == null) return 1 | 4 | 8;
  let m = 0;
  for (const p of cases.split('|')) m |= { ll: 1, lU: 2, Ul: 4, UU: 8 }[p] ?? 0;
  return m;
}

// All elements of a text under a compiled tailoring.
export function elementsOf(root, t, text) {
  const cps = cpsOf(text), out = [];
  const fold = (cp) => root.fold.get(cp) ?? cp;
  let i = 0;
  while (i < cps.length) {
    const cp = cps[i++];
    if (t.weighted) {
      const f = fold(cp);
      if (t.starts.has(f) && i < cps.length) {
        const second = cps[i];
        let a = f, b = fold(second);
        const da = t.decompositions.get(a), db = t.decompositions.get(b);
        if (da) a = da.base;
        if (db) b = db.base;
        const pat = isLower(root, cp) ? (isLower(root, second) ? 1 : 2) : (isLower(root, second) ? 4 : 8);
        const d = t.digraphs.find((x) => x.a === a && x.b === b && (x.mask & pat));
        if (d) {
          i++;
          out.push([d.e[0], d.e[1], pat === 1 ? d.e[2] : pat === 2 ? 0x43 : pat === 4 ? 0x45 : 0x85]);
          if (da) out.push(da.mark);
          if (db) out.push(db.mark);
          continue;
        }
      }
      if (t.elements.has(cp)) { out.push(t.elements.get(cp)); continue; }
      if (f !== cp && t.elements.has(f)) {
        const e = t.elements.get(f);
        out.push([e[0], e[1], isUpper(root, cp) ? 0x85 : isLower(root, cp) ? Math.max(e[2], 5) : 0x45]);
        continue;
      }
    } else if (t.elements.has(cp)) { out.push(t.elements.get(cp)); continue; }
    const run = root.map.get(cp);
    if (!run) { out.push([implicitPrimary(cp), 0x0500, 5]); continue; }
    for (const e of run) out.push(permute(e, t.perm));
  }
  return out;
}

// Sort key for levels 1 and 2: comparing keys element-wise is the runtime's comparison.
export function sortKey(root, t, text) {
  const es = elementsOf(root, t, text);
  return [es.map((e) => e[0]).filter(Boolean), es.map((e) => e[1]).filter(Boolean)];
}

export function compareKeys(x, y) {
  for (let l = 0; l < 2; l++) {
    const a = x[l], b = y[l], n = Math.min(a.length, b.length);
    for (let i = 0; i < n; i++) if (a[i] !== b[i]) return a[i] < b[i] ? -1 : 1;
    if (a.length !== b.length) return a.length < b.length ? -1 : 1;
  }
  return 0;
}

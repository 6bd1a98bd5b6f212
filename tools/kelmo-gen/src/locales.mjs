// The tailoring files and registry rows kelmo embeds, and where each file's material comes from.
export const TEXT_FILES = ['aa', 'af', 'am', 'as', 'be', 'bg', 'bn', 'chr', 'el', 'eo', 'es', 'fr-CA', 'gl', 'haw', 'he', 'ka', 'kn', 'ky', 'ln', 'mk', 'mn', 'ne', 'ru', 'ru-x-icu', 'si', 'sr', 'ta', 'te', 'uk', 'wo'];
export const JSON_FILES = ['ar', 'az', 'bal', 'bal-Latn', 'blo', 'br', 'ca', 'ceb', 'cs', 'cu', 'cy', 'da', 'dsb', 'ee', 'et', 'fa', 'fa-AF', 'fi', 'fil', 'fo', 'fy', 'gu', 'ha', 'hi', 'hsb', 'hu', 'hy', 'ig', 'is', 'kk', 'kk-Arab', 'kl', 'km', 'kok', 'ku', 'lkt', 'lt', 'lv', 'ml', 'mr', 'mt', 'no', 'nso', 'om', 'or', 'pa', 'pl', 'ps', 'ro', 'sa', 'se', 'sgs', 'sh', 'sk', 'sl', 'smn', 'sq', 'sv', 'tk', 'tn', 'to', 'tr', 'ug', 'ur', 'uz', 'vi', 'vo', 'wae', 'yi', 'yo'];
export const OTHER_FILE = { bs: 'sh.json', 'bs-Cyrl': 'sr.txt', hr: 'sh.json', 'sr-Latn': 'sh.json', ssy: 'aa.txt' };
export const ROOT_TAGS = ['de', 'de-AT', 'en', 'en-US', 'ff', 'fr', 'ga', 'id', 'it', 'lb', 'lij', 'ms', 'nb', 'nl', 'nn', 'pt', 'st', 'sw', 'xh', 'zh-Hant', 'zu'];
export const UNSUPPORTED_TAGS = ['bo', 'dz', 'en-US-POSIX', 'ff-Adlm', 'ja', 'ko', 'lo', 'my', 'th', 'zh'];

// The CLDR locale whose rules, exemplars and oracle order a file follows.
const SOURCE = { 'ru-x-icu': 'ru', sh: 'hr' };
export const sourceLocale = (tag) => SOURCE[tag] ?? tag;

export function fileName(tag) {
  return TEXT_FILES.includes(tag) ? `${tag}.txt` : `${tag}.json`;
}

export function aliasesOf(tag) {
  const name = fileName(tag);
  return Object.keys(OTHER_FILE).filter((t) => OTHER_FILE[t] === name).sort();
}

// 136 rows {tag, target}, sorted by tag byte-wise.
export function registryRows() {
  const rows = [];
  for (const t of [...TEXT_FILES, ...JSON_FILES]) rows.push([t, fileName(t)]);
  for (const [t, f] of Object.entries(OTHER_FILE)) rows.push([t, f]);
  for (const t of ROOT_TAGS) rows.push([t, '']);
  for (const t of UNSUPPORTED_TAGS) rows.push([t, '!']);
  return rows.sort(([a], [b]) => (Buffer.compare(Buffer.from(a), Buffer.from(b))));
}

// A preview's own fonts, kept to it.
//
// The faces a shadow tree declares are not kept to it: one engine lets them
// replace the page's own family of the same name, another ignores them. So
// the families a view declares get names no one else uses, in its faces and
// in every use within the view, and the faces move to the document, where
// every engine reads them and their names can meet nothing else.

// Generic families are keywords, never a face's name.
const GENERIC = new Set([
  'serif',
  'sans-serif',
  'monospace',
  'cursive',
  'fantasy',
  'system-ui',
  'ui-serif',
  'ui-sans-serif',
  'ui-monospace',
  'ui-rounded',
  'math',
  'emoji',
  'fangsong',
  'inherit',
  'initial',
  'unset',
  'revert',
  'revert-layer',
  'default',
]);

/** The text of a word or a string's inside, its escapes undone. */
function unescapeText(text: string): string {
  return text.replace(/\\([0-9a-fA-F]{1,6})\s?|\\([\s\S])/g, (_, hex: string | undefined, ch: string | undefined) =>
    hex !== undefined ? String.fromCodePoint(Math.min(parseInt(hex, 16), 0x10ffff) || 0xfffd) : ch === '\n' ? '' : ch!,
  );
}

const unescapeString = (quoted: string) => unescapeText(quoted.slice(1, -1));

/**
 * The family one item of a family list names, as fonts are matched (ASCII
 * case-insensitively); null for a generic family or what names no family.
 */
export function familyKey(item: string): string | null {
  const text = item.trim();
  if (/^(["']).*\1$/s.test(text)) return unescapeString(text).toLowerCase();
  if (!/^-?[A-Za-z_\u0080-\uFFFF][\w\-\u0080-\uFFFF]*(\s+-?[A-Za-z_\u0080-\uFFFF][\w\-\u0080-\uFFFF]*)*$/.test(text)) return null;
  const words = text.split(/\s+/);
  if (words.length === 1 && GENERIC.has(words[0]!.toLowerCase())) return null;
  return words.join(' ').toLowerCase();
}

type Renames = ReadonlyMap<string, string>;

// What a `font` shorthand may put before its family: style, variant, weight
// and stretch keywords, then a size, which may itself be a keyword.
const BEFORE_SIZE = new Set([
  'normal',
  'italic',
  'oblique',
  'small-caps',
  'bold',
  'bolder',
  'lighter',
  'ultra-condensed',
  'extra-condensed',
  'condensed',
  'semi-condensed',
  'semi-expanded',
  'expanded',
  'extra-expanded',
  'ultra-expanded',
]);
const SIZE = new Set(['xx-small', 'x-small', 'small', 'medium', 'large', 'x-large', 'xx-large', 'xxx-large', 'larger', 'smaller', 'math']);

const ESCAPE = String.raw`\\(?:[0-9a-fA-F]{1,6}[ \t\n\r\f]?|[^\n0-9a-fA-F])`;
const NAME_CHAR = String.raw`(?:[\w\-\u0080-\uFFFF]|${ESCAPE})`;
const IDENT = String.raw`(?:--|-?(?:[A-Za-z_\u0080-\uFFFF]|${ESCAPE}))${NAME_CHAR}*`;
// One token of a value, told by the group that matched: a blank (1), a string
// (2, its closing quote in 3 or 4), a word (5) or a function's name (5 and 6),
// an opening (7), a closing (8), a comma (9), a slash (10); or another token
// (an address, a number, a colour, any other character), which ends a run of words.
const TOKEN = new RegExp(
  [
    String.raw`([ \t\n\r\f]+|\/\*[\s\S]*?(?:\*\/|$))`,
    String.raw`("(?:[^"\\\n]|\\[\s\S])*("?)|'(?:[^'\\\n]|\\[\s\S])*('?))`,
    String.raw`url\([ \t\n\r\f]*(?!["'])(?:[^)\\]|\\[\s\S])*\)?`,
    String.raw`[+-]?(?:\d+(?:\.\d+)?|\.\d+)(?:[eE][+-]?\d+)?(?:%|${IDENT})?`,
    String.raw`[#@]${NAME_CHAR}+`,
    String.raw`(${IDENT})(\()?`,
    String.raw`([([{])|([)\]}])|(,)|(\/)|[\s\S]`,
  ].join('|'),
  'iy',
);

/** The new name of the family that unquoted words name; none for a generic family. */
function renamedWords(words: readonly string[], renames: Renames): string | undefined {
  return words.length === 1 && GENERIC.has(words[0]!.toLowerCase()) ? undefined : renames.get(words.join(' ').toLowerCase());
}

/** The words that may end a list item, where each starts, and where the last ends. */
interface Run {
  words: string[];
  starts: number[];
  end: number;
}

/**
 * `value` with each family of `renames` replaced by its new name, wherever it
 * names one: a family list, the family of a `font` shorthand, a `var()`
 * fallback, or a custom property holding any of them. A family is the last
 * words of a list item, or a string; other words, addresses and the insides
 * of other functions are left as they are. One pass, whatever the nesting.
 */
export function renameFamilies(value: string, renames: Renames): string {
  // What each open block is: a place families are named, a var() before its fallback, or anything else.
  const blocks: ('family' | 'var' | 'other')[] = ['family'];
  const out: string[] = [];
  let copied = 0;
  let run: Run | null = null;
  let lineHeight = false;
  const replace = (start: number, end: number, name: string) => {
    out.push(value.slice(copied, start), `"${name}"`);
    copied = end;
  };
  // The item's last words name a family as a whole, or after the keywords and size of a shorthand.
  const endItem = () => {
    if (run !== null) {
      const { words, starts, end } = run;
      let from = 0;
      let name = renamedWords(words, renames);
      if (name === undefined) {
        while (from < words.length && BEFORE_SIZE.has(words[from]!.toLowerCase())) from++;
        if (from < words.length - 1 && SIZE.has(words[from]!.toLowerCase())) {
          from++;
          name = renamedWords(words.slice(from), renames);
        }
      }
      if (name !== undefined) replace(starts[from]!, end, name);
    }
    run = null;
    lineHeight = false;
  };

  TOKEN.lastIndex = 0;
  for (let at = 0; at < value.length; at = TOKEN.lastIndex) {
    const m = TOKEN.exec(value)!;
    if (m[1] !== undefined) continue;
    const block = blocks[blocks.length - 1]!;
    const named = block === 'family';
    if (m[5] !== undefined && m[6] === undefined) {
      // After "size /" comes the line height, a keyword itself or not.
      if (named && !lineHeight) {
        const word = unescapeText(m[5]);
        run ??= { words: [], starts: [], end: 0 };
        run.words.push(word);
        run.starts.push(at);
        run.end = TOKEN.lastIndex;
      }
      lineHeight = false;
      continue;
    }
    if (m[9] !== undefined) {
      if (named) endItem();
      else if (block === 'var') blocks[blocks.length - 1] = 'family';
      continue;
    }
    if (m[8] !== undefined) {
      if (named) endItem();
      if (blocks.length > 1) blocks.pop();
      continue;
    }
    run = null;
    lineHeight = named && m[10] !== undefined;
    if (m[2] !== undefined && named && (m[3] || m[4])) {
      const name = renames.get(unescapeString(m[2]).toLowerCase());
      if (name !== undefined) replace(at, TOKEN.lastIndex, name);
    } else if (m[6] !== undefined) {
      blocks.push(named && m[5]!.toLowerCase() === 'var' ? 'var' : 'other');
    } else if (m[7] !== undefined) {
      blocks.push('other');
    }
  }
  if (blocks[blocks.length - 1] === 'family') endItem();
  return copied === 0 ? value : out.join('') + value.slice(copied);
}

function renameIn(style: CSSStyleDeclaration, renames: Renames): void {
  // A `font` holding a var() keeps its family in its own text, not in `font-family`.
  const names = ['font-family', 'font'];
  for (let i = 0; i < style.length; i++) if (style.item(i).startsWith('--')) names.push(style.item(i));
  for (const name of names) {
    const value = style.getPropertyValue(name);
    if (value === '') continue;
    const renamed = renameFamilies(value, renames);
    if (renamed !== value) style.setProperty(name, renamed, style.getPropertyPriority(name));
  }
}

interface RuleList {
  readonly cssRules: CSSRuleList;
  deleteRule(index: number): void;
}

const hasRules = (rule: CSSRule): rule is CSSRule & RuleList => 'cssRules' in rule && 'deleteRule' in rule;
const hasStyle = (rule: CSSRule): rule is CSSRule & { readonly style: CSSStyleDeclaration } =>
  'style' in rule && rule.style instanceof CSSStyleDeclaration;

function facesOf(list: RuleList, found: CSSFontFaceRule[]): void {
  for (const rule of list.cssRules) {
    if (rule instanceof CSSFontFaceRule) found.push(rule);
    else if (hasRules(rule)) facesOf(rule, found);
  }
}

/** Renames the families in every rule of `list`; takes its faces out into `faces`. */
function rewrite(list: RuleList, renames: Renames, faces: string[]): void {
  for (let i = list.cssRules.length - 1; i >= 0; i--) {
    const rule = list.cssRules[i]!;
    if (rule instanceof CSSFontFaceRule) {
      const key = familyKey(rule.style.getPropertyValue('font-family'));
      const renamed = key === null ? undefined : renames.get(key);
      if (renamed !== undefined) {
        rule.style.setProperty('font-family', `"${renamed}"`);
        faces.unshift(rule.cssText);
      }
      list.deleteRule(i);
      continue;
    }
    if (hasStyle(rule)) renameIn(rule.style, renames);
    if (hasRules(rule)) rewrite(rule, renames, faces);
  }
}

let prefixes = 0;

/** A start of family names that no other preview uses. */
export function previewFontPrefix(): string {
  prefixes += 1;
  return `quavely-preview-${prefixes}`;
}

export interface PreviewFonts {
  /** The view's faces under their new names, for the document. */
  readonly faces: string;
  /** Renames the view's families in a sheet of the preview's own. */
  renameInSheet(sheet: CSSStyleSheet): void;
}

/**
 * Gives the families that the view in `root` declares names starting with
 * `prefix`, in its style sheets, inline styles and font attributes, and takes
 * its faces out of the tree: they are handed back to be declared on the
 * document. A view that declares no face is left as it is.
 */
export function scopeFonts(root: ShadowRoot, prefix: string): PreviewFonts {
  const sheets = [...root.querySelectorAll('style')].flatMap((style) => (style.sheet === null ? [] : [style.sheet]));
  const declared: CSSFontFaceRule[] = [];
  for (const sheet of sheets) facesOf(sheet, declared);
  const renames = new Map<string, string>();
  for (const face of declared) {
    const key = familyKey(face.style.getPropertyValue('font-family'));
    if (key !== null && !renames.has(key)) renames.set(key, `${prefix}-${renames.size}`);
  }
  if (renames.size === 0) return { faces: '', renameInSheet: () => {} };

  const faces: string[] = [];
  for (const sheet of sheets) {
    const own: string[] = [];
    rewrite(sheet, renames, own);
    faces.push(...own);
  }
  for (const el of root.querySelectorAll<HTMLElement | SVGElement>('[style]')) renameIn(el.style, renames);
  // The family attributes of svg text and of the old font element.
  for (const el of root.querySelectorAll('[font-family], font[face]')) {
    for (const name of ['font-family', 'face']) {
      const value = el.getAttribute(name);
      if (value !== null) el.setAttribute(name, renameFamilies(value, renames));
    }
  }
  return {
    faces: faces.join('\n'),
    renameInSheet: (sheet) => rewrite(sheet, renames, []),
  };
}

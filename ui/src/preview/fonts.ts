// A preview's own fonts, kept to it.
//
// The faces a shadow tree declares are not kept to it: one engine lets them
// replace the page's own family of the same name, another ignores them. So
// the families a view declares get names no one else uses, in its faces and
// in every use within the view, and the faces move to the document, where
// every engine reads them and their names can meet nothing else.

import { splitSelectorList } from '../player/pseudoReset';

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

const STRING = /"(?:[^"\\\n]|\\[\s\S])*"|'(?:[^'\\\n]|\\[\s\S])*'/g;

function unescapeString(quoted: string): string {
  return quoted
    .slice(1, -1)
    .replace(/\\([0-9a-fA-F]{1,6})\s?|\\([\s\S])/g, (_, hex: string | undefined, ch: string | undefined) =>
      hex !== undefined ? String.fromCodePoint(Math.min(parseInt(hex, 16), 0x10ffff) || 0xfffd) : ch === '\n' ? '' : ch!,
    );
}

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

/**
 * `value` with each family of `renames` replaced by its new name: whole items
 * of a list, and strings anywhere (a custom property may hold a whole `font`).
 */
export function renameFamilies(value: string, renames: Renames): string {
  return splitSelectorList(value)
    .map((item) => {
      const key = familyKey(item);
      const renamed = key === null ? undefined : renames.get(key);
      if (renamed !== undefined) return `"${renamed}"`;
      return item.replace(STRING, (quoted) => {
        const name = renames.get(unescapeString(quoted).toLowerCase());
        return name === undefined ? quoted : `"${name}"`;
      });
    })
    .join(', ');
}

function renameIn(style: CSSStyleDeclaration, renames: Renames): void {
  const names = ['font-family'];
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

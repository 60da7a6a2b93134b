// The page's base styles give every ::before and ::after a box reset through a
// universal rule. A universal pseudo-element rule makes the engine resolve both
// pseudo-elements of every element it restyles, the visualizer's bars on every
// animation frame among them, which more than doubled the cost of each frame.
// So the page's rule leaves the theme view out, and the view's pseudo-elements
// get the same reset from rules naming exactly the pseudo-elements the view's
// own styles name: only those can ever be drawn (a pseudo-element needs a rule
// giving it content), so nothing drawn changes.

/** The reset of the base styles' universal rule, as the build finds it there. */
export const PSEUDO_RESET = 'box-sizing:border-box;border:0 solid;margin:0;padding:0';
/** The element the overlay shows its theme view in. */
export const THEME_VIEW = '[data-theme-view]';

const UNIVERSAL_RULE = /\*\s*,\s*::?after\s*,\s*::?before\s*,\s*::backdrop\s*\{([^}]*)\}/g;

/** Whether `css` holds the base styles' universal pseudo-element reset at all. */
export const holdsPseudoReset = (css: string): boolean => new RegExp(UNIVERSAL_RULE.source).test(css);

const declarations = (body: string) =>
  body
    .replace(/\/\*[\s\S]*?\*\//g, '')
    .split(';')
    .map((d) => d.replace(/\s+/g, ' ').replace(/\s*:\s*/, ':').trim())
    .filter((d) => d !== '')
    .sort()
    .join(';');

/**
 * The built stylesheet with the universal pseudo-element reset kept for every
 * element outside the theme view. Throws unless the sheet holds that rule once,
 * with exactly the reset the view's rules repeat.
 */
export function scopePseudoReset(css: string): string {
  const found = [...css.matchAll(UNIVERSAL_RULE)];
  if (found.length !== 1) throw new Error(`the base styles hold ${found.length} universal pseudo-element resets, not 1`);
  const body = found[0]![1]!;
  if (declarations(body) !== declarations(PSEUDO_RESET)) {
    throw new Error(`the universal pseudo-element reset changed: ${body.trim()}`);
  }
  const outside = `:not(${THEME_VIEW} *)`;
  return css.replace(UNIVERSAL_RULE, `*,::backdrop{${body}}${outside}::before,${outside}::after{${body}}`);
}

/** A selector list split at its top-level commas (not those in brackets, parentheses or strings). */
export function splitSelectorList(list: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let quote: string | null = null;
  let start = 0;
  for (let i = 0; i < list.length; i++) {
    const c = list[i]!;
    if (c === '\\') {
      i++;
    } else if (quote !== null) {
      if (c === quote) quote = null;
    } else if (c === '"' || c === "'") {
      quote = c;
    } else if (c === '(' || c === '[') {
      depth++;
    } else if (c === ')' || c === ']') {
      depth--;
    } else if (c === ',' && depth === 0) {
      parts.push(list.slice(start, i).trim());
      start = i + 1;
    }
  }
  parts.push(list.slice(start).trim());
  return parts.filter((p) => p !== '');
}

const NAMES_PSEUDO = /::?(?:before|after)(?![\w-])/i;

/** A nested rule's selector in full, its `&` standing for the enclosing rule's selectors. */
function nested(selector: string, parents: string[] | null): string {
  if (parents === null) return selector;
  const parent = `:is(${parents.join(', ')})`;
  return selector.includes('&') ? selector.replaceAll('&', parent) : `${parent} ${selector}`;
}

/**
 * Every selector of `rules` (and of the rules in their @media, @supports,
 * @layer and other blocks, nested rules included) that names a ::before or
 * ::after pseudo-element, in order, each once.
 */
export function pseudoElementSelectors(rules: CSSRuleList | readonly CSSRule[]): string[] {
  const found = new Set<string>();
  const walk = (list: CSSRuleList | readonly CSSRule[], parents: string[] | null) => {
    for (const rule of Array.from(list)) {
      const inner = (rule as Partial<CSSGroupingRule>).cssRules;
      const selectorText = (rule as Partial<CSSStyleRule>).selectorText;
      if (typeof selectorText === 'string') {
        const selectors = splitSelectorList(selectorText).map((s) => nested(s, parents));
        for (const s of selectors) if (NAMES_PSEUDO.test(s)) found.add(s);
        if (inner !== undefined) walk(inner, selectors);
      } else if (inner !== undefined) {
        walk(inner, parents);
      }
    }
  };
  walk(rules, null);
  return [...found];
}

/**
 * Gives the pseudo-elements that the styles inside `view` name the base
 * styles' reset, in the base layer as the page's own rule has it; the returned
 * function takes it away again.
 */
export function adoptPseudoReset(view: Element): () => void {
  const selectors: string[] = [];
  for (const style of view.querySelectorAll('style')) {
    const sheet = (style as HTMLStyleElement).sheet;
    if (sheet === null) continue;
    selectors.push(...pseudoElementSelectors(sheet.cssRules));
  }
  if (selectors.length === 0) return () => {};
  const sheet = new CSSStyleSheet();
  sheet.replaceSync('@layer base{}');
  const layer = sheet.cssRules[0] as CSSGroupingRule;
  for (const selector of new Set(selectors)) {
    try {
      layer.insertRule(`${selector}{${PSEUDO_RESET}}`, layer.cssRules.length);
    } catch {
      // A nested selector that cannot be written out in full: the reset for
      // every pseudo-element of the view keeps what it would have reached.
      layer.insertRule(`${THEME_VIEW} *::before, ${THEME_VIEW} *::after{${PSEUDO_RESET}}`, layer.cssRules.length);
    }
  }
  document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
  return () => {
    document.adoptedStyleSheets = document.adoptedStyleSheets.filter((s) => s !== sheet);
  };
}

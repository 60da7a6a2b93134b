// A view's style text without the rules that would load other style sheets.

const IDENT_CHAR = /[A-Za-z0-9_\-\u0080-\uFFFF]/;
const HEX = /[0-9A-Fa-f]/;

/** Reads the name of an at-rule starting at `from` (after its "@"), escapes decoded; gives its end. */
function atRuleName(css: string, from: number): { name: string; end: number } {
  let name = '';
  let i = from;
  while (i < css.length) {
    const ch = css[i];
    if (ch === '\\' && i + 1 < css.length && css[i + 1] !== '\n') {
      let digits = '';
      let j = i + 1;
      while (digits.length < 6 && j < css.length && HEX.test(css[j])) digits += css[j++];
      if (digits === '') {
        name += css[j];
        i = j + 1;
        continue;
      }
      if (/\s/.test(css[j] ?? '')) j++;
      name += String.fromCodePoint(Math.min(parseInt(digits, 16), 0x10ffff) || 0xfffd);
      i = j;
    } else if (IDENT_CHAR.test(ch)) {
      name += ch;
      i++;
    } else break;
  }
  return { name, end: i };
}

/** Where the comment or string starting at `i` ends, or `i` when none starts there. */
function skipCommentOrString(css: string, i: number): number {
  if (css.startsWith('/*', i)) {
    const close = css.indexOf('*/', i + 2);
    return close < 0 ? css.length : close + 2;
  }
  const quote = css[i];
  if (quote !== '"' && quote !== "'") return i;
  let j = i + 1;
  while (j < css.length && css[j] !== quote && css[j] !== '\n') j += css[j] === '\\' ? 2 : 1;
  return Math.min(j + 1, css.length);
}

/**
 * The style text without its `@import` rules, however the name is escaped:
 * an imported sheet would load from anywhere, and a view brings its styles
 * along in its own text.
 */
export function withoutImports(css: string): string {
  let kept = '';
  let i = 0;
  while (i < css.length) {
    const skipped = skipCommentOrString(css, i);
    if (skipped > i) {
      kept += css.slice(i, skipped);
      i = skipped;
      continue;
    }
    if (css[i] !== '@') {
      kept += css[i++];
      continue;
    }
    const { name, end } = atRuleName(css, i + 1);
    if (name.toLowerCase() !== 'import') {
      kept += css.slice(i, end);
      i = Math.max(end, i + 1);
      continue;
    }
    // The rule runs to its semicolon, outside brackets, strings and comments, or to the end.
    let j = end;
    let depth = 0;
    while (j < css.length) {
      const next = skipCommentOrString(css, j);
      if (next > j) {
        j = next;
        continue;
      }
      const ch = css[j];
      // The end of an enclosing block is not the rule's to take.
      if (ch === '}' && depth === 0) break;
      j++;
      if (ch === ';' && depth === 0) break;
      if (ch === '(' || ch === '[' || ch === '{') depth++;
      else if (ch === ')' || ch === ']' || ch === '}') {
        depth = Math.max(0, depth - 1);
        if (ch === '}' && depth === 0) break;
      }
    }
    i = j;
  }
  return kept;
}

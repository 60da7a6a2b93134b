// Whole characters as the reader sees them: an accented letter written as two
// code points, or an emoji of several, is one grapheme and is never cut.
const graphemes = new Intl.Segmenter(undefined, { granularity: 'grapheme' });

const LETTER_OR_DIGIT = /^[\p{L}\p{N}]/u;

/** The first letter (or digit) of a word, skipping punctuation, symbols and emoji before it. */
function initialOf(word: string): string | undefined {
  for (const { segment } of graphemes.segment(word)) {
    if (LETTER_OR_DIGIT.test(segment)) return segment;
  }
  return undefined;
}

/**
 * Up to two initials for the avatar: the first letters of the first two words
 * of `name`. A word without any letter (an emoji, a dash) gives none and is
 * passed over; a name without letters gives the empty text.
 */
export function initialsOf(name: unknown): string {
  if (typeof name !== 'string') return '';
  const initials: string[] = [];
  for (const word of name.split(/\s+/u)) {
    const initial = initialOf(word);
    if (initial !== undefined) initials.push(initial);
    if (initials.length === 2) break;
  }
  return initials.join('');
}

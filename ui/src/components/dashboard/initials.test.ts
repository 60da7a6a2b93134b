import { describe, expect, it } from 'vitest';

import { initialsOf } from './initials';

describe('initialsOf', () => {
  it.each([
    ['one word', 'Mira', 'M'],
    ['two words', 'Mira Vale', 'MV'],
    ['three words', 'Mira Jo Vale', 'MJ'],
    ['blanks around and between', '  mira \t  vale  ', 'mv'],
    ['an accent written as two code points', 'E\u0301lodie Roux', 'E\u0301R'],
    ['a letter outside the basic plane', '𝒜da Lin', '𝒜L'],
    ['a script without case', 'ナオミ 山田', 'ナ山'],
    ['a digit', '2pac Amaru', '2A'],
    ['leading punctuation', '(Mira) "Vale"', 'MV'],
    ['a leading emoji in the word', '🎧Mira Vale', 'MV'],
    ['an emoji word first', '🎧 Mira Vale', 'MV'],
    ['a flag and a family emoji', '🇫🇷 👨‍👩‍👧 Zoé', 'Z'],
    ['only emoji', '🎧 🎶', ''],
    ['only punctuation', '-- !! ?', ''],
    ['an empty name', '', ''],
    ['only blanks', ' \t\n ', ''],
    ['no name at all', undefined, ''],
    ['not a text', 42, ''],
  ])('%s: %j gives %j', (_case, name, expected) => {
    expect(initialsOf(name)).toBe(expected);
  });
});

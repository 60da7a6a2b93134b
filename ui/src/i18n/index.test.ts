import { afterEach, describe, expect, it } from 'vitest';

import { currentUiLanguage, i18n, pluralForm, switchUiLanguage, translate } from '.';

afterEach(async () => {
  await switchUiLanguage('en');
});

describe('pluralForm', () => {
  it.each([
    [0, 0],
    [1, 1],
    [2, 2],
    [17, 2],
    [-1, 1],
    [-3, 2],
  ])('n = %i takes the form at index %i', (n, form) => {
    expect(pluralForm(n, 3)).toBe(form);
  });

  it('stays within the forms a message has', () => {
    expect(pluralForm(5, 2)).toBe(1);
  });
});

describe('messages', () => {
  // First: the tests below find French loaded.
  it('loads French on first use, and a later switch wins over it while it loads', async () => {
    expect(i18n.global.availableLocales).toEqual(['en']);
    await Promise.all([switchUiLanguage('fr'), switchUiLanguage('en')]);
    expect(currentUiLanguage()).toBe('en');
    expect(i18n.global.availableLocales).toContain('fr');

    await switchUiLanguage('fr');
    expect(currentUiLanguage()).toBe('fr');
    expect(document.documentElement.lang).toBe('fr');
  });

  it.each([
    ['en', 'e.g. web browser', 'e.g. web browser'],
    ['fr', 'e.g. web browser', 'ex. navigateur web'],
    ['fr', 'Settings', 'Réglages'],
    ['fr', 'a key in no table. With a dot', 'a key in no table. With a dot'],
  ])('in %s, %j reads %j', async (language, key, text) => {
    await switchUiLanguage(language as 'en' | 'fr');
    expect(translate(key)).toBe(text);
  });

  it('looks a key up whole, even where its dots would name a path', () => {
    i18n.global.setLocaleMessage('en-x', {
      e: { g: { ' web browser': 'path' } },
      'e.g. web browser': 'whole',
    } as never);
    (i18n.global.locale as { value: string }).value = 'en-x';
    expect(translate('e.g. web browser')).toBe('whole');
  });

  it.each([
    [0, '0 couleur'],
    [1, '1 couleur'],
    [3, '3 couleurs'],
  ])('in fr, "{count} colors" with %i reads %j', async (count, text) => {
    await switchUiLanguage('fr');
    expect(i18n.global.t('{count} colors', { count }, count)).toBe(text);
  });
});

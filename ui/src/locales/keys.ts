/**
 * Marks a message key kept in data (menus, step lists, option tables) so the
 * table test can check it exists. It returns the key unchanged:
 * translate it where it is shown, e.g. `t(item.label)`.
 */
export const msg = <T extends string>(key: T) => key;

export const LANGUAGES = [
  { code: 'en', name: 'English', tag: 'en-US' },
  { code: 'fr', name: 'Français', tag: 'fr-FR' },
] as const;

export type LanguageCode = (typeof LANGUAGES)[number]['code'];

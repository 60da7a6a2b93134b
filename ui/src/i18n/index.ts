import { createI18n } from 'vue-i18n';

import { appConfig } from '../config';
import en from '../locales/en.json';

export type UiLanguage = 'en' | 'fr';

type Messages = Record<string, string>;

/** Plural form by |n|: 0 takes the first form, 1 the second, 2 and more the third. */
export function pluralForm(choice: number, choicesLength: number): number {
  const n = Math.abs(choice);
  const form = n === 0 ? 0 : n === 1 ? 1 : 2;
  return Math.min(form, choicesLength - 1);
}

// Keys are whole English sentences ("e.g. web browser"): a key is looked up
// as one string, never split into a path at its dots.
function wholeKey(messages: unknown, key: string): unknown {
  if (typeof messages !== 'object' || messages === null) return null;
  return Object.hasOwn(messages, key) ? (messages as Record<string, unknown>)[key] : null;
}

export const i18n = createI18n({
  legacy: false,
  locale: appConfig.i18n.defaultLocale,
  // Both tables are complete; a missing key shows as itself.
  fallbackLocale: false,
  missingWarn: false,
  fallbackWarn: false,
  messages: { en } as Partial<Record<UiLanguage, Messages>>,
  messageResolver: wholeKey as never,
  pluralRules: { en: pluralForm, fr: pluralForm },
});

// English is part of the page bundle; French is its own chunk, loaded when first shown.
const LOADERS: Record<UiLanguage, () => Promise<Messages>> = {
  en: async () => en,
  fr: async () => (await import('../locales/fr.json')).default,
};

const loaded = new Set<UiLanguage>(['en']);
let target: UiLanguage = appConfig.i18n.defaultLocale;

export function currentUiLanguage(): UiLanguage {
  return i18n.global.locale.value as UiLanguage;
}

/** The language last asked for: the current one, or one whose table is still loading. */
export function targetUiLanguage(): UiLanguage {
  return target;
}

/** Switches every text of this page context to `language`, loading its table first if needed. */
export async function switchUiLanguage(language: UiLanguage): Promise<void> {
  target = language;
  if (!loaded.has(language)) {
    const messages = await LOADERS[language]();
    if (!loaded.has(language)) i18n.global.setLocaleMessage(language, messages);
    loaded.add(language);
  }
  // Asked for another language while this table loaded: the later choice wins.
  if (target !== language) return;
  i18n.global.locale.value = language;
  document.documentElement.lang = language;
}

/** `key` in the current UI language, for code outside components. */
export function translate(key: string): string {
  return i18n.global.t(key);
}

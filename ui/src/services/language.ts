// The UI language for code outside the components (request headers and the
// like); the language set-up keeps it in step with vue-i18n.
export const Language = { EN: 'en', FR: 'fr' } as const;
export type Language = (typeof Language)[keyof typeof Language];

let current: Language = Language.EN;

export function setCurrentLanguage(value: string): void {
  current = value === Language.FR ? Language.FR : Language.EN;
}

export function getCurrentLanguage(): Language {
  return current;
}

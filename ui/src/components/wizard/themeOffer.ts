import type { Theme, ThemeVariant } from '../../player/themeChoice';

/** The preview pictures the wizard carries, by theme slug: it offers exactly these themes. */
export const THEME_PICTURES: Readonly<Record<string, string>> = {
  classical: '/wizard/theme-classical.webp',
  quavely: '/wizard/theme-quavely.webp',
  square: '/wizard/theme-square.webp',
};

/** The listed themes that have a preview picture, in the list's order. */
export function offeredThemes(themes: readonly Theme[]): Theme[] {
  return themes.filter((theme) => Object.hasOwn(THEME_PICTURES, theme.slug));
}

export const MAX_SWATCHES = 5;

/** The first five variants; a selected variant beyond them takes the fifth place. */
export function swatchVariants<V extends ThemeVariant>(variants: readonly V[], selectedId: string | undefined): V[] {
  const shown = variants.slice(0, MAX_SWATCHES);
  if (selectedId === undefined || shown.some((variant) => String(variant.id) === selectedId)) return shown;
  const selected = variants.find((variant) => String(variant.id) === selectedId);
  if (selected === undefined || shown.length < MAX_SWATCHES) return shown;
  return [...shown.slice(0, MAX_SWATCHES - 1), selected];
}

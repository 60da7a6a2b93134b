import { publicApi } from '../account/http';
import { command, type CommandArgs, type ThemeData } from '../bridge';

/** The applied theme as the core stores it. */
export type { ThemeData };

/** A variant as the account service lists it; its `id` is what the core stores as `themeVariantId`. */
export interface ThemeVariant {
  id: string | number;
  slug?: string;
  name?: string;
  view?: string | null;
  /** Custom-property declarations separated by semicolons. */
  css_variables?: string | null;
  /** A picture standing for the variant in place of its colour. */
  image?: string | null;
}

/** A theme of the account service's public list; GET `/theme/{slug}` gives its variants in full. */
export interface Theme {
  id: string | number;
  slug: string;
  name: string;
  is_new?: boolean;
  variants?: ThemeVariant[];
}

export function getThemeStore(): Promise<ThemeData> {
  return command('get_theme_store');
}

/** The core writes it, and tells every window, only when something changed. */
export async function saveThemeStore(theme: CommandArgs<'save_theme_store'>): Promise<void> {
  await command('save_theme_store', { ...theme });
}

async function fetchList(path: string, signal?: AbortSignal): Promise<Theme[]> {
  const reply = await publicApi<{ data?: Theme[] }>(path, { signal });
  return Array.isArray(reply.data) ? reply.data : [];
}

/** The account service's themes, in its order. */
export function fetchThemes(signal?: AbortSignal): Promise<Theme[]> {
  return fetchList('/theme', signal);
}

/** The themes the account service features, in its order. */
export function fetchFeaturedThemes(signal?: AbortSignal): Promise<Theme[]> {
  return fetchList('/theme/featured', signal);
}

/** One theme with its variants as the account service has them now. */
export async function fetchTheme(slug: string, signal?: AbortSignal): Promise<Partial<Theme>> {
  const reply = await publicApi<{ data?: Partial<Theme> }>(`/theme/${encodeURIComponent(slug)}`, { signal });
  return reply.data ?? {};
}

/** The variant's view as the account service has it now; undefined when the theme no longer lists it. */
export async function fetchVariantView(slug: string, variantId: string): Promise<string | undefined> {
  const theme = await fetchTheme(slug);
  const variant = theme.variants?.find((v) => String(v.id) === variantId);
  const view = variant?.view;
  return typeof view === 'string' && view !== '' ? view : undefined;
}

import { publicApi } from '../account/http';
import { invoke } from '../bridge';

/** The applied theme as the core stores it. */
export interface ThemeData {
  themeSlug: string | null;
  themeVariantId: string | null;
  view: string | null;
}

interface ThemeVariant {
  id: string | number;
  view?: string | null;
}

interface Theme {
  variants?: ThemeVariant[];
}

export function getThemeStore(): Promise<ThemeData> {
  return invoke<ThemeData>('get_theme_store');
}

/** The core writes it, and tells every window, only when something changed. */
export function saveThemeStore(theme: { themeSlug: string; themeVariantId: string; view: string }): Promise<void> {
  return invoke('save_theme_store', { ...theme });
}

/** The variant's view as the account service has it now; undefined when the theme no longer lists it. */
export async function fetchVariantView(slug: string, variantId: string): Promise<string | undefined> {
  const reply = await publicApi<{ data?: Theme }>(`/theme/${encodeURIComponent(slug)}`);
  const variant = reply.data?.variants?.find((v) => String(v.id) === variantId);
  const view = variant?.view;
  return typeof view === 'string' && view !== '' ? view : undefined;
}

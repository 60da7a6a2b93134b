import { publicApi } from '../account/http';
import { command, type CommandArgs, type ThemeData } from '../bridge';

/** The applied theme as the core stores it. */
export type { ThemeData };

interface ThemeVariant {
  id: string | number;
  view?: string | null;
}

interface Theme {
  variants?: ThemeVariant[];
}

export function getThemeStore(): Promise<ThemeData> {
  return command('get_theme_store');
}

/** The core writes it, and tells every window, only when something changed. */
export async function saveThemeStore(theme: CommandArgs<'save_theme_store'>): Promise<void> {
  await command('save_theme_store', { ...theme });
}

/** The variant's view as the account service has it now; undefined when the theme no longer lists it. */
export async function fetchVariantView(slug: string, variantId: string): Promise<string | undefined> {
  const reply = await publicApi<{ data?: Theme }>(`/theme/${encodeURIComponent(slug)}`);
  const variant = reply.data?.variants?.find((v) => String(v.id) === variantId);
  const view = variant?.view;
  return typeof view === 'string' && view !== '' ? view : undefined;
}

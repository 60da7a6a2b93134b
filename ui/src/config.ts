import { z } from 'zod';

// The content policy forbids eval: zod must not even probe for it (a caught
// probe still reports a policy violation). Set here, before any parse, since
// this module is the first the pages load.
z.config({ jitless: true });

// The run-time configuration is embedded in the HTML shell as a JSON data
// block; pages read it here. Tests and a page without the block get the same
// values from the defaults.
const AppConfigSchema = z.object({
  baseURL: z.string(),
  buildId: z.string(),
  ssr: z.literal(false),
  /** Origin of the account service, filled in by whoever serves the page. */
  apiHost: z.string(),
  i18n: z.object({
    defaultLocale: z.enum(['en', 'fr']),
    locales: z.array(z.object({ code: z.string(), name: z.string(), language: z.string() })),
    detectBrowserLanguage: z.literal(false),
    strategy: z.literal('no_prefix'),
  }),
});

export type AppConfig = z.infer<typeof AppConfigSchema>;

const DEFAULT_API_HOST = 'https://quavely.vantorelworks.fr';
const API_HOST_PLACEHOLDER = '%QUAVELY_API_HOST%';

const DEFAULTS: AppConfig = {
  baseURL: '/',
  buildId: 'dev',
  ssr: false,
  apiHost: DEFAULT_API_HOST,
  i18n: {
    defaultLocale: 'en',
    locales: [
      { code: 'en', name: 'English', language: 'en-US' },
      { code: 'fr', name: 'Français', language: 'fr-FR' },
    ],
    detectBrowserLanguage: false,
    strategy: 'no_prefix',
  },
};

export function readAppConfig(doc: Document = document): AppConfig {
  const block = doc.getElementById('app-config');
  if (block === null) return DEFAULTS;
  try {
    const config = AppConfigSchema.parse(JSON.parse(block.textContent ?? ''));
    // A server that does not fill the placeholder in (Vite's own) leaves the maker's host.
    if (config.apiHost === API_HOST_PLACEHOLDER) config.apiHost = DEFAULT_API_HOST;
    return config;
  } catch (err) {
    console.error('invalid run-time configuration, using the defaults:', err);
    return DEFAULTS;
  }
}

export const appConfig = readAppConfig();

/** Build settings (`VITE_…` at build time). */
export const SITE_HOST: string = import.meta.env.VITE_SITE_HOST || 'quavely.vantorelworks.fr';
/** The maker's profile page on the X social network, opened by the settings header. */
export const SOCIAL_PROFILE_URL: string = import.meta.env.VITE_SOCIAL_PROFILE_URL || 'https://x.com/quavelyapp';
/** Where analytics events go; empty drops them. */
export const ANALYTICS_ENDPOINT: string = import.meta.env.VITE_ANALYTICS_ENDPOINT ?? '';
/** The password every window opens the vault with; the core derives the key from it and the machine. */
export const VAULT_PASSWORD: string = import.meta.env.VITE_VAULT_PASSWORD || 'mortfen-hatch';

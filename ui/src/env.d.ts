/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** Host of the maker's web site, opened by `openFrontendPage`. */
  readonly VITE_SITE_HOST?: string;
  /** The maker's profile page on X (an https address), opened from the settings header. */
  readonly VITE_SOCIAL_PROFILE_URL?: string;
  /** HTTP endpoint of the analytics service; events are dropped when empty. */
  readonly VITE_ANALYTICS_ENDPOINT?: string;
  /** What the pages open the vault with; the core binds the key to the machine. */
  readonly VITE_VAULT_PASSWORD?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}

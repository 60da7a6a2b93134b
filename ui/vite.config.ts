import ui from '@nuxt/ui/vite';
import VueI18nPlugin from '@intlify/unplugin-vue-i18n/vite';
import vue from '@vitejs/plugin-vue';
import type { Plugin } from 'vite';
import { configDefaults, defineConfig } from 'vitest/config';

import { holdsPseudoReset, scopePseudoReset } from './src/player/pseudoReset.ts';
import { theme } from './src/theme.ts';

// The run-time configuration is a JSON data block in the page: the content
// policy allows no inline script, and data blocks are never executed. Its
// build id is the build's time stamp and the content hash of the entry
// script, so a report from a running program names the exact pages it ran.
function runtimeConfig(): Plugin {
  const stamp = new Date().toISOString().replace(/[-:]/g, '').replace(/\.\d+Z$/, 'Z');
  return {
    name: 'quavely:runtime-config',
    transformIndexHtml: {
      order: 'post',
      handler(html, { chunk }) {
        const hash = /-([\w-]{8})\.js$/.exec(chunk?.fileName ?? '')?.[1] ?? 'dev';
        return html.replace('%QUAVELY_BUILD_ID%', `${stamp}-${hash}`);
      },
    },
  };
}

const localeTables = `${decodeURIComponent(new URL('./src/locales/', import.meta.url).pathname)}*.json`;

// @iconify/vue asks its public API for any icon it has not been given. Every
// icon is bundled here, and the pages may reach no host but their own and the
// account service: with no API host configured, a missing icon stays blank.
const ICONIFY_HOSTS = '["https://api.iconify.design", "https://api2.iconify.design"]';
const REMOTE_ICON_HOST = /api\d?\.(?:iconify\.design|simplesvg\.com|unisvg\.com)/;

function offlineIcons(): Plugin {
  return {
    name: 'quavely:offline-icons',
    enforce: 'pre',
    transform(code, id) {
      if (!/[\\/]@iconify[\\/]vue[\\/]/.test(id) || !code.includes('api.iconify.design')) return null;
      if (!code.includes(ICONIFY_HOSTS)) {
        this.error('@iconify/vue changed how it names its API hosts: update the offline-icons plugin');
      }
      return { code: code.replace(ICONIFY_HOSTS, '[]'), map: null };
    },
    generateBundle(_options, bundle) {
      for (const chunk of Object.values(bundle)) {
        const text = chunk.type === 'chunk' ? chunk.code : String(chunk.source);
        if (REMOTE_ICON_HOST.test(text)) this.error(`${chunk.fileName} can fetch icons from a remote host`);
      }
    },
  };
}

const NAMED_ENTRIES = new Set(['bridge', 'account', 'settings']);

// The base styles' universal ::before/::after reset leaves the theme view out;
// the overlay gives the view's own pseudo-elements the same reset (see pseudoReset.ts).
function scopedPseudoReset(): Plugin {
  return {
    name: 'quavely:scoped-pseudo-reset',
    apply: 'build',
    generateBundle(_options, bundle) {
      let scoped = 0;
      for (const sheet of Object.values(bundle)) {
        if (sheet.type !== 'asset' || !sheet.fileName.endsWith('.css')) continue;
        if (!holdsPseudoReset(String(sheet.source))) continue;
        try {
          sheet.source = scopePseudoReset(String(sheet.source));
        } catch (err) {
          this.error(`${sheet.fileName}: ${(err as Error).message}`);
        }
        scoped++;
      }
      if (scoped !== 1) this.error(`${scoped} style sheets hold the base styles' pseudo-element reset, not 1`);
    },
  };
}

export default defineConfig(({ mode }) => ({
  // The shell serves the pages from the root of its own scheme.
  base: '/',
  plugins: [
    vue(),
    ui({
      // Nothing of Nuxt UI's colour mode: every layout puts the pages in dark mode itself.
      colorMode: false,
      // Composables are imported by name; components resolve in templates and
      // are declared for type checking in components.d.ts.
      autoImport: false,
      components: { dts: 'components.d.ts' },
      icon: { clientBundle: { scan: { globInclude: ['src/**/*.{vue,ts}'] } } },
      ui: theme,
    }),
    offlineIcons(),
    scopedPseudoReset(),
    runtimeConfig(),
    // Tests read the message tables as plain JSON; the build compiles them.
    ...(mode === 'test' ? [] : [VueI18nPlugin({ include: [localeTables], compositionOnly: true, fullInstall: true })]),
  ],
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    rollupOptions: {
      // The bridge, the account modules and the settings pages' content are
      // also entries of their own, "/assets/bridge.js", "/assets/account.js"
      // and "/assets/settings.js" with all their exports, sharing the page's
      // module instances: the tests import them to call exactly as the pages do.
      input: {
        index: 'index.html',
        bridge: 'src/bridge/index.ts',
        account: 'src/account/index.ts',
        settings: 'src/components/settings/index.ts',
      },
      preserveEntrySignatures: 'strict',
      output: {
        entryFileNames: (chunk) =>
          NAMED_ENTRIES.has(chunk.name) ? `assets/${chunk.name}.js` : 'assets/[name]-[hash].js',
      },
    },
  },
  test: {
    environment: 'jsdom',
    // The pages' unit tests, and those of their doubles and contracts; the page tests run on their own.
    include: ['src/**/*.test.ts', 'tests/**/*.test.ts'],
    exclude: [...configDefaults.exclude, 'tests/pages/**'],
  },
}));

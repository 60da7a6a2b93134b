import vue from '@vitejs/plugin-vue';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  // The shell serves the pages from the root of its own scheme.
  base: '/',
  plugins: [vue()],
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    rollupOptions: {
      // The bridge is also an entry of its own, "/assets/bridge.js" with all its
      // exports, sharing the page's module instance: the end-to-end tests
      // import it to listen and call exactly as the pages do.
      input: { index: 'index.html', bridge: 'src/bridge/index.ts' },
      preserveEntrySignatures: 'strict',
      output: {
        entryFileNames: (chunk) =>
          chunk.name === 'bridge' ? 'assets/bridge.js' : 'assets/[name]-[hash].js',
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.ts'],
  },
});

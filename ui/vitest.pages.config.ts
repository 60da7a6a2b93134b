import { defineConfig } from 'vitest/config';

import { POLL_TIMEOUT_MS } from './tests/pages/support/polling.ts';

// Page tests: the built pages in Chromium with the shell faked. One file at a
// time, as each drives a browser and a build of its own servers.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['tests/pages/**/*.test.ts'],
    globalSetup: ['tests/pages/support/globalSetup.ts'],
    setupFiles: ['tests/pages/support/setup.ts'],
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 120_000,
    teardownTimeout: 30_000,
    expect: { poll: { timeout: POLL_TIMEOUT_MS } },
  },
});

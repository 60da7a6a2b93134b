import { afterAll, afterEach, beforeEach } from 'vitest';

import { closeAllApps, closeTestApps, enterTest } from './app';
import { closeBrowser } from './browser';

// Registered ahead of the test files' own hooks, so their afterEach still see the app.
beforeEach(() => enterTest());
afterEach(() => closeTestApps());
afterAll(async () => {
  await closeAllApps();
  await closeBrowser();
});

// One Chromium per test file; each app gets its own context in it.

import { existsSync } from 'node:fs';

import { chromium, type Browser } from 'playwright-core';

const CHROMIUM = '/usr/bin/chromium';

// Root needs --no-sandbox; the rest keep Chromium from calling out, which the
// closed network would answer with stalls.
const ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

let launched: Promise<Browser> | null = null;

/** The file's browser, launched on first use with a fresh profile of its own. */
export function browser(): Promise<Browser> {
  if (launched === null) {
    if (!existsSync(CHROMIUM)) {
      throw new Error(`page tests need Debian's chromium at ${CHROMIUM} (tools/setup.sh installs it)`);
    }
    launched = chromium.launch({ executablePath: CHROMIUM, headless: true, args: ARGS });
    launched.catch(() => (launched = null));
  }
  return launched;
}

export async function closeBrowser(): Promise<void> {
  const current = launched;
  launched = null;
  if (current !== null) await (await current).close();
}

// The window's own account modules and its vault file, as page tests reach them.

import type { Page } from 'playwright-core';

import type * as AccountModule from '../../../src/account';
import { inModule } from './app';
import type { PageCore } from './pageCore';

export type Account = typeof AccountModule;

export const VAULT = '/home/quavely/.local/share/fr.vantorelworks.quavely/vault.hold';

const bytes = (text: string) => Array.from(new TextEncoder().encode(text));

/** `inModule` with the page's own account modules ("/assets/account.js"). */
export function inAccount<R, A = undefined>(page: Page, fn: (account: Account, arg: A) => R | Promise<R>, arg?: A): Promise<R> {
  return inModule(page, '/assets/account.js', fn, arg);
}

/** A vault file holding `token`, as a window signed in earlier left it. */
export function storeToken(core: PageCore, token: string): void {
  core.vaultFiles.set(VAULT, {
    password: 'mortfen-hatch',
    clients: new Map([['quavely-client', new Map([['auth_token', bytes(token)]])]]),
  });
}

export function storedToken(core: PageCore): string | undefined {
  const value = core.vaultFiles.get(VAULT)?.clients.get('quavely-client')?.get('auth_token');
  return value === undefined ? undefined : new TextDecoder().decode(Uint8Array.from(value));
}

import { ref } from 'vue';

import { command, path, Vault, type VaultStore } from '../bridge';
import { VAULT_PASSWORD } from '../config';
import { describeFailure } from './failure';

// The account's bearer token, kept in the encrypted vault file and mirrored
// here. Each window has its own copy and its own vault handle; windows share
// only what the vault file holds.

export { VAULT_PASSWORD };
export const VAULT_FILE = 'vault.hold';
export const VAULT_CLIENT = 'quavely-client';
export const TOKEN_RECORD = 'auth_token';

/** The token in memory; undefined when signed out or not read yet. */
export const token = ref<string | undefined>();

interface VaultHandle {
  vault: Vault;
  store: VaultStore;
}

let handle: Promise<VaultHandle> | undefined;
let reading: Promise<string | undefined> | undefined;

async function openFile(path: string): Promise<Vault> {
  try {
    return await Vault.load(path, VAULT_PASSWORD);
  } catch {
    try {
      return await Vault.load(path, VAULT_PASSWORD);
    } catch (err) {
      // Only a file that this key cannot read is given up (an absent file
      // opens as an empty vault): a busy machine must not sign anyone out.
      if (!Vault.cannotRead(err)) throw err;
      await command('reset_vault');
      return Vault.load(path, VAULT_PASSWORD);
    }
  }
}

async function openVault(): Promise<VaultHandle> {
  const vault = await openFile(`${await path.appDataDir()}/${VAULT_FILE}`);
  const client = await vault.loadClient(VAULT_CLIENT).catch(() => vault.createClient(VAULT_CLIENT));
  return { vault, store: client.getStore() };
}

// One open per window, shared by whoever comes while it runs; a failed one is
// dropped so that the next use starts over, reset included.
function vaultHandle(): Promise<VaultHandle> {
  handle ??= openVault().catch((err: unknown) => {
    handle = undefined;
    throw err;
  });
  return handle;
}

/** Reads the token from the vault into memory; resolves to nothing when there is none or the vault fails. */
export async function loadToken(): Promise<string | undefined> {
  let value: string | undefined;
  try {
    const bytes = await (await vaultHandle()).store.get(TOKEN_RECORD);
    value = bytes !== null && bytes.length > 0 ? new TextDecoder().decode(bytes) : undefined;
  } catch (err) {
    console.warn('[token] the vault could not be read:', describeFailure(err));
    value = undefined;
  }
  token.value = value;
  return value;
}

/** The token in memory, else the result of one vault read shared by every caller meanwhile. */
export function ensureToken(): Promise<string | undefined> {
  if (token.value !== undefined) return Promise.resolve(token.value);
  reading ??= loadToken().finally(() => {
    reading = undefined;
  });
  return reading;
}

/** Stores the token in the vault file, then in memory; fails, keeping the old one, when the vault cannot be written. */
export async function setToken(value: string): Promise<void> {
  const { vault, store } = await vaultHandle();
  await store.insert(TOKEN_RECORD, new TextEncoder().encode(value));
  await vault.save();
  token.value = value;
}

/**
 * Removes the token from the vault file, keeping it in memory for the sign-out
 * request still to send; fails, the file and the open vault as they were, when
 * the vault cannot be written.
 */
export async function removeStoredToken(): Promise<void> {
  const { vault, store } = await vaultHandle();
  const removed = await store.remove(TOKEN_RECORD);
  try {
    await vault.save();
  } catch (err) {
    // The file still holds it: so must the open vault, or this window would read signed out until the next start.
    if (removed !== null && removed.length > 0) await store.insert(TOKEN_RECORD, removed).catch(() => {});
    throw err;
  }
}

/** Removes the token from the vault file and from memory; never fails. */
export async function clearToken(): Promise<void> {
  try {
    const { vault, store } = await vaultHandle();
    await store.remove(TOKEN_RECORD);
    await vault.save();
  } catch (err) {
    console.warn('[token] the vault could not be cleared:', describeFailure(err));
  }
  token.value = undefined;
}

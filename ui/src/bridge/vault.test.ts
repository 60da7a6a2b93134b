import { describe, expect, it } from 'vitest';

import { Vault } from './vault';
import { withFakeShell } from '../../tests/support/withFakeShell';

const fake = withFakeShell();
const path = '/home/quavely/.local/share/fr.vantorelworks.quavely/vault.hold';
const token = Array.from(new TextEncoder().encode('tok-é'));
const bytes = (value: Uint8Array | null) => (value === null ? null : Array.from(value));

describe('Vault', () => {
  it('sends each operation with the vault, client and bytes as the shell expects', async () => {
    const vault = await Vault.load(path, 'mortfen-hatch');
    await expect(vault.loadClient('quavely-client')).rejects.toThrow('vault client `quavely-client` is not loaded');
    const store = (await vault.createClient('quavely-client')).getStore();
    await store.insert('auth_token', token);
    await vault.save();
    expect(bytes(await store.get('auth_token'))).toEqual(token);
    expect(bytes(await store.remove('auth_token'))).toEqual(token);
    await expect(store.get('auth_token')).resolves.toBeNull();

    const rid = vault.rid;
    const client = { rid, client: 'quavely-client' };
    expect(fake().calls.map(({ cmd, args }) => [cmd, args])).toEqual([
      ['vault|initialize', { path, password: 'mortfen-hatch' }],
      ['vault|load_client', client],
      ['vault|create_client', client],
      ['vault|save_store_record', { ...client, key: 'auth_token', value: token, lifetime: null }],
      ['vault|save', { rid }],
      ['vault|get_store_record', { ...client, key: 'auth_token' }],
      ['vault|remove_store_record', { ...client, key: 'auth_token' }],
      ['vault|get_store_record', { ...client, key: 'auth_token' }],
    ]);
    expect(fake().core.vaultFiles.get(path)?.clients.get('quavely-client')?.get('auth_token')).toEqual(token);
  });

  it('rejects with the shell error when the file does not open', async () => {
    fake().core.replyOnce('vault|initialize', { error: 'vault file is too short (12 bytes)' });
    await expect(Vault.load(path, 'mortfen-hatch')).rejects.toThrow('vault file is too short (12 bytes)');
  });
});

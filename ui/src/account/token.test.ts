import { beforeEach, describe, expect, it, vi } from 'vitest';

import type { FakeCore } from '../../tests/support/fakeShell';
import { withFakeShell } from '../../tests/support/withFakeShell';

// The module keeps its vault handle and token for the page's lifetime: each
// test loads it afresh, as a new window would.
let tokens: typeof import('./token');
const fake = withFakeShell();

beforeEach(async () => {
  vi.resetModules();
  tokens = await import('./token');
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

const FILE = '/home/quavely/.local/share/fr.vantorelworks.quavely/vault.hold';
const bytes = (text: string) => Array.from(new TextEncoder().encode(text));

function seedVault(core: FakeCore, record?: number[]): void {
  const records = new Map<string, number[]>(record === undefined ? [] : [['auth_token', record]]);
  core.vaultFiles.set(FILE, { password: 'mortfen-hatch', clients: new Map([['quavely-client', records]]) });
}

function storedToken(core: FakeCore): number[] | undefined {
  return core.vaultFiles.get(FILE)?.clients.get('quavely-client')?.get('auth_token');
}

const vaultCalls = (core: FakeCore) => core.calls.map((c) => c.cmd).filter((cmd) => cmd.startsWith('vault|') || cmd === 'reset_vault');

describe('loadToken', () => {
  it.each([
    ['a stored token', bytes('tok-é-1'), 'tok-é-1'],
    ['an empty record', [], undefined],
    ['no record', undefined, undefined],
  ])('reads %s', async (_name, record, expected) => {
    seedVault(fake().core, record);
    await expect(tokens.loadToken()).resolves.toBe(expected);
    expect(tokens.token.value).toBe(expected);
    expect(fake().core.callsTo('vault|initialize')).toEqual([{ path: FILE, password: 'mortfen-hatch' }]);
  });

  it('creates the client in a vault that has none, and keeps the handle for later reads', async () => {
    await expect(tokens.loadToken()).resolves.toBeUndefined();
    await tokens.loadToken();
    expect(vaultCalls(fake().core)).toEqual([
      'vault|initialize',
      'vault|load_client',
      'vault|create_client',
      'vault|get_store_record',
      'vault|get_store_record',
    ]);
  });

  it('resets a vault that fails to open twice and reads the new, empty one', async () => {
    seedVault(fake().core, bytes('old'));
    const damaged = { error: 'vault file cannot be decrypted (wrong password or damaged file)' };
    fake().core.replyOnce('vault|initialize', damaged).replyOnce('vault|initialize', damaged);
    await expect(tokens.loadToken()).resolves.toBeUndefined();
    expect(vaultCalls(fake().core).slice(0, 4)).toEqual([
      'vault|initialize',
      'vault|initialize',
      'reset_vault',
      'vault|initialize',
    ]);
    expect(fake().core.vaultFiles.has(FILE)).toBe(false);
  });

  const noMemory = 'not enough memory or resources: scrypt of work factor 19 could not get its 512 MiB';
  // What the core answers when the machine's identifier could not be read just now.
  const noKey = 'not enough memory or resources: the password hash could not run';
  const undecryptable = 'vault file cannot be decrypted (wrong password or damaged file)';
  it.each([
    ['the machine lacks memory twice', noMemory, noMemory, false],
    ['the machine identifier cannot be read twice', noKey, noKey, false],
    ['the system will not read the file', noMemory, 'cannot read /x/vault.hold: Permission denied (os error 13)', false],
    ['the file does not open, then memory lacks', undecryptable, noMemory, false],
    ['memory lacks, then the file does not open', noMemory, undecryptable, true],
  ])('when %s, resets the file only if this key cannot read it', async (_name, first, second, resets) => {
    seedVault(fake().core, bytes('kept'));
    fake().core.replyOnce('vault|initialize', { error: first }).replyOnce('vault|initialize', { error: second });
    await expect(tokens.loadToken()).resolves.toBeUndefined();
    if (resets) {
      expect(vaultCalls(fake().core).slice(0, 4)).toEqual(['vault|initialize', 'vault|initialize', 'reset_vault', 'vault|initialize']);
      expect(storedToken(fake().core)).toBeUndefined();
      return;
    }
    expect(vaultCalls(fake().core)).toEqual(['vault|initialize', 'vault|initialize']);
    // Nobody was signed out: the next read finds the token.
    await expect(tokens.loadToken()).resolves.toBe('kept');
  });

  it.each([
    ['the third open', { value: null }, true],
    ['the reset', { error: 'permission denied' }, false],
  ])('reads no token when %s fails, and starts the whole sequence again next time', async (_name, reset, thirdFails) => {
    seedVault(fake().core, bytes('kept'));
    const damaged = { error: 'vault file cannot be decrypted' };
    fake().core.replyOnce('vault|initialize', damaged).replyOnce('vault|initialize', damaged).replyOnce('reset_vault', reset);
    if (thirdFails) fake().core.replyOnce('vault|initialize', damaged);
    await expect(tokens.loadToken()).resolves.toBeUndefined();
    const failedRun = vaultCalls(fake().core);
    expect(failedRun).toEqual(['vault|initialize', 'vault|initialize', 'reset_vault', ...(thirdFails ? ['vault|initialize'] : [])]);

    fake().core.replyOnce('vault|initialize', damaged).replyOnce('vault|initialize', damaged);
    await expect(tokens.loadToken()).resolves.toBeUndefined();
    expect(vaultCalls(fake().core).slice(failedRun.length)).toEqual([
      'vault|initialize',
      'vault|initialize',
      'reset_vault',
      'vault|initialize',
      'vault|load_client',
      'vault|create_client',
      'vault|get_store_record',
    ]);
  });
});

describe('ensureToken', () => {
  it('joins one vault read for every caller meanwhile, then answers from memory', async () => {
    seedVault(fake().core, bytes('tok-1'));
    const answers = await Promise.all([tokens.ensureToken(), tokens.ensureToken(), tokens.ensureToken()]);
    expect(answers).toEqual(['tok-1', 'tok-1', 'tok-1']);
    await expect(tokens.ensureToken()).resolves.toBe('tok-1');
    expect(fake().core.callsTo('vault|initialize')).toHaveLength(1);
    expect(fake().core.callsTo('vault|get_store_record')).toHaveLength(1);
  });

  it('reads the vault again while no token is held', async () => {
    await expect(tokens.ensureToken()).resolves.toBeUndefined();
    // The handle holds the vault as opened: a token written by another window arrives through it.
    fake().core.reply('vault|get_store_record', { value: bytes('later') });
    await expect(tokens.ensureToken()).resolves.toBe('later');
    expect(fake().core.callsTo('vault|get_store_record')).toHaveLength(2);
  });
});

describe('setToken and clearToken', () => {
  it('writes the token with no lifetime and saves the file, then holds it; clearing removes it and saves', async () => {
    await tokens.setToken('tok-é');
    expect(tokens.token.value).toBe('tok-é');
    expect(storedToken(fake().core)).toEqual(bytes('tok-é'));
    expect(fake().core.callsTo('vault|save_store_record')).toEqual([
      expect.objectContaining({ key: 'auth_token', value: bytes('tok-é'), lifetime: null }),
    ]);

    await tokens.clearToken();
    expect(tokens.token.value).toBeUndefined();
    expect(fake().core.vaultFiles.get(FILE)?.clients.get('quavely-client')?.has('auth_token')).toBe(false);
    expect(vaultCalls(fake().core).slice(-2)).toEqual(['vault|remove_store_record', 'vault|save']);
  });

  it('fails, keeping the token held, when the vault cannot be saved', async () => {
    seedVault(fake().core, bytes('before'));
    await tokens.loadToken();
    fake().core.replyOnce('vault|save', { error: 'disk full' });
    await expect(tokens.setToken('after')).rejects.toThrow('disk full');
    expect(tokens.token.value).toBe('before');
  });

  it('clears the token in memory even when the vault fails', async () => {
    seedVault(fake().core, bytes('held'));
    await tokens.loadToken();
    fake().core.replyOnce('vault|remove_store_record', { error: 'vault is locked' });
    await expect(tokens.clearToken()).resolves.toBeUndefined();
    expect(tokens.token.value).toBeUndefined();
  });
});

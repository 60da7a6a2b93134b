import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';

import { inModule, logOf, startDesktop, startProgram } from './harness.mjs';

const password = 'mortfen-hatch';
const token = 'tok-\u00e9-e2e-7f3a';

// Runs `body` in the page with the bridge module as `bridge`; `body` returns the answer.
const inPage = (session, body, args) => inModule(session, '/assets/bridge.js', body, args);

// The pages' sequence: open the file, then load the client or create it.
const openStore = `
  const [bridge, password] = arguments;
  const dir = await bridge.invoke('path|resolve_directory', { directory: 'appData' });
  const vault = await bridge.Vault.load(dir + '/vault.hold', password);
  const client = await vault.loadClient('quavely-client')
    .catch(() => vault.createClient('quavely-client'));
  const store = client.getStore();`;

describe('the vault across a restart', () => {
  let desktop;
  let session;

  before(async () => {
    desktop = await startDesktop();
  });
  after(async () => {
    await session?.close().catch(() => {});
    await desktop?.stop();
  });

  test('a token written and saved by a page is read back after the program restarts', async () => {
    session = await startProgram(desktop);
    const written = await inPage(session, `${openStore}
      await store.insert('auth_token', new TextEncoder().encode(arguments[2]));
      await vault.save();
      return true;`, [password, token]);
    assert.deepEqual(written, { ok: true, value: true });
    const log = logOf(session);
    // Ending the session ends the program; the driver may answer that the window went first.
    await session.close().catch(() => {});
    session.driver.kill();
    session = undefined;

    const file = join(desktop.env.XDG_DATA_HOME, 'fr.vantorelworks.quavely', 'vault.hold');
    assert.ok(existsSync(file));
    assert.equal(statSync(file).mode & 0o777, 0o600, 'the file is for the user alone');
    const bytes = readFileSync(file);
    assert.equal(bytes.subarray(0, 7).toString('latin1'), 'PARTI\x03\x00');
    assert.ok(!bytes.includes(Buffer.from(token)), 'the token is not in the file in clear');
    assert.ok(!log.includes(password) && !log.includes(token), 'neither secret reaches the log');

    session = await startProgram(desktop);
    const read = await inPage(session, `${openStore}
      const value = await store.get('auth_token');
      return value === null ? null : new TextDecoder().decode(value);`, [password]);
    assert.deepEqual(read, { ok: true, value: token });

    const wrong = await inPage(session, `${openStore}
      return 'opened';`, ['another-password']);
    assert.deepEqual(wrong, { ok: false, error: 'the vault is open with another password' });
  });
});

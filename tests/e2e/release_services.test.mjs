// A release speaks only to its built-in services. The program packaged as
// `make package` packages it (the release's configuration: no overrides), unpacked
// and started with QUAVELY_API_HOST naming an account service on 127.0.0.1, asks
// nothing of it: not at start, not for a signed-in user, not when a page fetches it
// itself. A build made for tests, packaged and started the same way, asks it all.
// QUAVELY_RELEASE_PROGRAM may name another release program (build/libexec/quavely
// of `make build`); by default it is the one built beside the test build.
import { before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';

import { AccountService } from '../support/account_service.mjs';
import {
  assertTestBuild, eventually, inModule, logOf, program, programImage, sleep, startDesktop, startProgram, storeSetUpWidget,
} from './harness.mjs';

const root = resolve(dirname(new URL(import.meta.url).pathname), '../..');
const releaseProgram = resolve(process.env.QUAVELY_RELEASE_PROGRAM || join(dirname(program), 'libexec', 'quavely-release'));
const builtInHost = 'https://quavely.vantorelworks.fr';
const token = 'e2e-release-7Qx';

// The release archive of `image` with the build's launcher, unpacked in `into`; answers the launcher.
function unpackedPackage(image, into) {
  const work = mkdtempSync(join(tmpdir(), 'quavely-package-'));
  try {
    const archive = execFileSync(join(root, 'tools/package.sh'), [program, image, '3.5.0', work], { encoding: 'utf8' }).trim();
    mkdirSync(into, { recursive: true });
    execFileSync('tar', ['-xzf', archive, '-C', into]);
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
  return join(into, 'quavely', 'quavely');
}

describe('the account service named by the environment', () => {
  before(() => assertTestBuild());
  for (const { name, image, speaks } of [
    { name: 'a build made for tests talks to it', image: programImage(), speaks: true },
    { name: "the release archive's program asks nothing of it", image: releaseProgram, speaks: false },
  ]) {
    test(name, async () => {
      let service, desktop, session;
      try {
        service = await AccountService.start();
        service.route('GET', '/api/app/me', { body: { data: { name: 'Mira Vale', email_verified_at: null } } });
        service.route('GET', '/probe', { body: {} });
        desktop = await startDesktop();
        const binary = unpackedPackage(image, join(desktop.home, 'apps'));
        storeSetUpWidget(desktop);
        desktop.env.QUAVELY_API_HOST = service.url;
        session = await startProgram(desktop, { binary });
        await eventually(() => logOf(session).includes('window main: page loaded'), { timeoutMs: 20000 });
        // A signed-in user's request, and the page's own fetch of the address; neither waits
        // long for the built-in service, which this machine may not reach.
        const seen = await inModule(session, '/assets/account.js', `
          const [account, probe] = arguments;
          const settled = (promise) => Promise.race([promise.then(() => 'answered', () => 'failed'),
            new Promise((r) => setTimeout(() => r('pending'), 5000))]);
          account.token.value = ${JSON.stringify(token)};
          const [me, direct] = await Promise.all([settled(account.authApi('/app/me')), settled(fetch(probe))]);
          return { apiHost: JSON.parse(document.getElementById('app-config').textContent).apiHost, me, direct };`,
        [`${service.url}/probe`]);
        assert.equal(seen.ok, true, seen.error);
        if (speaks) {
          assert.deepEqual(seen.value, { apiHost: service.url, me: 'answered', direct: 'answered' });
          assert.deepEqual(service.received('GET', '/api/app/me').map((r) => r.headers.authorization), [`Bearer ${token}`]);
        } else {
          await sleep(2000);
          assert.deepEqual(service.requests.map((r) => `${r.method} ${r.path}`), [], 'the service was asked nothing');
          // The page's policy does not let it reach the address either.
          assert.equal(seen.value.apiHost, builtInHost);
          assert.equal(seen.value.direct, 'failed');
        }
      } finally {
        await session?.close().catch(() => {});
        await desktop?.stop();
        await service?.close();
      }
    });
  }
});

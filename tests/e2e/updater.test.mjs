// The self-update of an installed copy in the real program: the release archive of
// `make package` unpacked in a temporary folder, a loopback update service offering
// 3.5.1 signed with a key pair made for this run, the update window, the blocked
// widget, the progress and the restart as the new version; a bad signature; and a
// copy run from the build folder, which cannot update itself and is offered nothing.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';

import {
  appearing, assertTestBuild, clickWhenReady, eventually, inModule, logOf, program, programImage, sleep, startDesktop, startProgram,
  storeSetUpWidget,
} from './harness.mjs';

const root = resolve(dirname(new URL(import.meta.url).pathname), '../..');
// The same program one version on, with the same launcher.
const next = join(dirname(program), 'libexec', 'quavely-next');
const artifacts = join(dirname(program), 'artifacts');

// tools/package.sh is the step `make package` runs.
function makePackage(image, version, out, env = {}) {
  return execFileSync(join(root, 'tools/package.sh'), [program, image, version, out],
    { env: { ...process.env, ...env }, encoding: 'utf8' }).trim();
}

const sha = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');

// The update service on 127.0.0.1: 3.5.1 for a 3.5.0, nothing for 3.5.1, and the
// package sent slowly enough for the progress view to be seen.
async function startUpdateService(archive, signature) {
  const body = readFileSync(archive);
  const requests = [];
  const server = createServer(async (req, res) => {
    requests.push(req.url);
    const base = `http://127.0.0.1:${server.address().port}`;
    if (req.url === '/api/app/updater/linux/3.5.0') {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify({
        version: '3.5.1',
        notes: 'Faster covers.\nA steadier visualizer.',
        pub_date: '2026-12-01T10:00:00Z',
        url: `${base}/quavely-3.5.1-linux-x86_64.tar.gz`,
        signature: service.signature,
      }));
    } else if (req.url.startsWith('/api/app/updater/')) {
      res.writeHead(204);
      res.end();
    } else if (req.url === '/quavely-3.5.1-linux-x86_64.tar.gz') {
      res.writeHead(200, { 'content-type': 'application/gzip', 'content-length': body.length });
      const step = 256 * 1024;
      for (let at = 0; at < body.length; at += step) {
        res.write(body.subarray(at, at + step));
        await sleep(120);
      }
      res.end();
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const service = {
    signature,
    requests,
    endpoint: `http://127.0.0.1:${server.address().port}/api/app/updater/{{target}}/{{current_version}}`,
    close: () => new Promise((r) => server.close(r)),
  };
  return service;
}

function flipSignatureByte(signatureBase64) {
  const text = Buffer.from(signatureBase64, 'base64').toString('utf8');
  const lines = text.split('\n');
  const raw = Buffer.from(lines[1], 'base64');
  raw[20] ^= 1;
  lines[1] = raw.toString('base64');
  return Buffer.from(lines.join('\n')).toString('base64');
}

describe('the self-update of an installed copy', () => {
  let work, keys, release, signature, service;

  before(() => {
    assertTestBuild();
    work = mkdtempSync(join(tmpdir(), 'quavely-update-'));
    keys = { secret: join(work, 'test.key'), pub: join(work, 'test.pub') };
    execFileSync('minisign', ['-G', '-W', '-p', keys.pub, '-s', keys.secret], { stdio: 'ignore' });
    makePackage(programImage(), '3.5.0', join(work, 'packages'));
    release = makePackage(next, '3.5.1', join(work, 'packages'), { MINISIGN_KEY: keys.secret });
    signature = readFileSync(`${release}.minisig`).toString('base64');
  });
  after(() => rmSync(work, { recursive: true, force: true }));

  // A fresh desktop with 3.5.0 unpacked in its own folder, started against the service.
  async function installed(serviceSignature) {
    service = await startUpdateService(release, serviceSignature);
    const desktop = await startDesktop();
    const apps = join(desktop.home, 'apps');
    execFileSync('mkdir', ['-p', apps]);
    execFileSync('tar', ['-xzf', join(work, 'packages', 'quavely-3.5.0-linux-x86_64.tar.gz'), '-C', apps]);
    storeSetUpWidget(desktop);
    desktop.env.QUAVELY_UPDATER_ENDPOINT = service.endpoint;
    desktop.env.QUAVELY_UPDATER_PUBKEY = readFileSync(keys.pub).toString('base64');
    const binary = join(apps, 'quavely', 'quavely');
    return { desktop, apps, binary };
  }

  async function windows(session) {
    const main = await session.command('GET', '/window');
    const updater = await eventually(async () => {
      const all = await session.command('GET', '/window/handles');
      return all.find((h) => h !== main);
    }, { timeoutMs: 20000 });
    return { main, updater };
  }
  const inWindow = (session, handle) => session.command('POST', '/window', { handle });
  const bodyText = (session) => session.execute('done(document.body.innerText);');
  const versionOf = async (session) => (await inModule(session, '/assets/bridge.js', 'return module.app.getVersion();')).value;

  test('offers 3.5.1, blocks the widget, shows the progress and comes back as 3.5.1', async () => {
    const { desktop, apps, binary } = await installed(signature);
    let session = await startProgram(desktop, { binary });
    try {
      const { main, updater } = await windows(session);
      await inWindow(session, updater);
      await appearing(session, "//h1[normalize-space()='Update to 3.5.1 is available!']");
      // Both lines of the notes, each on a line of its own (WebKit's innerText joins them).
      const notes = await session.execute(`
        const p = document.querySelector('[data-testid=updater-description]');
        const range = document.createRange();
        range.selectNodeContents(p);
        done({ text: p.textContent.trim(), lines: new Set([...range.getClientRects()].map((r) => r.top)).size });`);
      assert.deepEqual(notes, { text: 'Faster covers.\nA steadier visualizer.', lines: 2 });
      mkdirSync(artifacts, { recursive: true });
      writeFileSync(join(artifacts, 'updater-available.png'),
        await session.screenshot());
      await inWindow(session, main);
      await eventually(async () => (await bodyText(session)).includes('Update required'));

      await inWindow(session, updater);
      await clickWhenReady(session, "//button[normalize-space()='Update now']");
      await appearing(session, "//h1[normalize-space()='Updating quavely']");
      const progress = await eventually(async () => {
        const text = await bodyText(session).catch(() => '');
        return /\d+\.\d\d \/ \d+\.\d\d MB/.test(text) && text;
      });
      assert.match(progress, /%/);
      // Best effort: on a loaded machine the install may end, and the window go, meanwhile.
      await session.screenshot().then((png) => writeFileSync(join(artifacts, 'updater-progress.png'), png), () => {});

      // The program replaces itself: the new start logs its version and loads its widget again.
      await eventually(() => /quavely 3\.5\.1 started from /.test(logOf(session)), { timeoutMs: 60000 });
      assert.match(logOf(session), new RegExp(`quavely 3\\.5\\.1 started from ${programImage(binary).replace(/[.]/g, '\\.')}`));
      await eventually(() => logOf(session).split('window main: page loaded').length - 1 >= 2, { timeoutMs: 30000 });
      assert.deepEqual(readdirSync(apps), ['quavely'], 'the staging folder is gone');
      assert.match(readFileSync(join(apps, 'quavely', '.quavely-package'), 'utf8'), /^quavely 3\.5\.1 /);
    } finally {
      await session.close().catch(() => {});
    }
    // Started again, the installed copy is 3.5.1 by what its shell reports, and is offered nothing.
    session = await startProgram(desktop, { binary });
    try {
      await eventually(async () => (await versionOf(session)) === '3.5.1', { timeoutMs: 20000 });
      await sleep(1500);
      assert.equal((await session.command('GET', '/window/handles')).length, 1, 'no update window');
      assert.ok(service.requests.includes('/api/app/updater/linux/3.5.1'));
    } finally {
      await session.close().catch(() => {});
      await desktop.stop();
      await service.close();
    }
  });

  test('a bad signature lands in "Update failed" and the installed copy still starts as 3.5.0', async () => {
    const { desktop, apps, binary } = await installed(flipSignatureByte(signature));
    // What a crash during an earlier install left beside the copy, and a look-alike of the user's.
    mkdirSync(join(apps, '.quavely-update-Cr45h0', 'unpacked'), { recursive: true });
    writeFileSync(join(apps, '.quavely-update-Cr45h0', 'package.tar.gz'), 'half a package');
    mkdirSync(join(apps, '.quavely-update-notes'));
    const before = sha(programImage(binary));
    let session = await startProgram(desktop, { binary });
    try {
      await eventually(() => !existsSync(join(apps, '.quavely-update-Cr45h0')));
      const { updater } = await windows(session);
      await inWindow(session, updater);
      await clickWhenReady(session, "//button[normalize-space()='Update now']");
      await appearing(session, "//h1[normalize-space()='Update failed']");
      // A sentence for the user; the shell's own text goes to the log.
      const text = await bodyText(session);
      assert.match(text, /The update could not be verified, so it was not installed\./);
      assert.doesNotMatch(text, /signature does not verify/);
      assert.match(logOf(session), /update to 3\.5\.1 failed \(verify\): the package's signature does not verify/);
      assert.ok(await appearing(session, "//button[normalize-space()='Retry']"));
      mkdirSync(artifacts, { recursive: true });
      writeFileSync(join(artifacts, 'updater-failed-en-webkit.png'),
        await session.screenshot());
      assert.equal(sha(programImage(binary)), before);
      assert.deepEqual(readdirSync(apps).sort(), ['.quavely-update-notes', 'quavely'], 'no staging folder is left');
      assert.doesNotMatch(logOf(session), /3\.5\.1 started/);
    } finally {
      await session.close().catch(() => {});
    }
    session = await startProgram(desktop, { binary });
    try {
      await eventually(async () => (await versionOf(session)) === '3.5.0', { timeoutMs: 20000 });
      assert.match(readFileSync(join(apps, 'quavely', '.quavely-package'), 'utf8'), /^quavely 3\.5\.0 /);
    } finally {
      await session.close().catch(() => {});
      await desktop.stop();
      await service.close();
    }
  });

  test('a copy run from the build folder is offered nothing and says why', async () => {
    service = await startUpdateService(release, signature);
    const desktop = await startDesktop();
    storeSetUpWidget(desktop);
    desktop.env.QUAVELY_UPDATER_ENDPOINT = service.endpoint;
    desktop.env.QUAVELY_UPDATER_PUBKEY = readFileSync(keys.pub).toString('base64');
    const session = await startProgram(desktop);
    try {
      await eventually(() => logOf(session).includes('window main: page loaded'), { timeoutMs: 20000 });
      await eventually(() => /no update is looked for: this copy of quavely was not installed from a release archive/.test(logOf(session)));
      // Time enough for an update window to have opened.
      await sleep(2000);
      assert.equal((await session.command('GET', '/window/handles')).length, 1, 'no update window');
      assert.doesNotMatch(await bodyText(session), /Update required/);
      assert.deepEqual(service.requests, [], 'the update service was not asked');
    } finally {
      await session.close().catch(() => {});
      await desktop.stop();
      await service.close();
    }
  });
});

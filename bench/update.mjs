// The self-update of a 20 MB package on loopback: the time from "Update now" to the
// new program's first page load, against `curl` fetching the same file, `minisign -V`
// checking it and `tar -xzf` unpacking it, measured side by side in one run.
// A restart ends in a program start, which the tools do not pay for: the bare
// WebKitGTK program's start to its page load is measured in the same run too, as
// the floor of that part, and the second ratio counts it on the tools' side.
//   node bench/update.mjs build/quavely build/libexec/quavely-next build/bench/bare_webview
import { execFile, execFileSync } from 'node:child_process';
import { promisify } from 'node:util';
import { randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';

import { median, startUntil, stop } from './processes.mjs';

const program = resolve(process.argv[2] ?? 'build/quavely');
const next = resolve(process.argv[3] ?? join(dirname(program), 'libexec', 'quavely-next'));
const bare = resolve(process.argv[4] ?? join(dirname(program), 'bench', 'bare_webview'));
process.env.QUAVELY_BIN = program;
const { assertTestBuild, clickWhenReady, eventually, programImage, startDesktop, startProgram, storeSetUpWidget } =
  await import('../tests/e2e/harness.mjs');
// The program takes this run's service and key: `make bench` builds it for that.
assertTestBuild(program);

const runs = Number(process.env.BENCH_RUNS ?? 3);
const root = resolve(dirname(new URL(import.meta.url).pathname), '..');
const work = mkdtempSync(join(tmpdir(), 'quavely-update-bench-'));

function makePackage(image, version, extra = [], env = {}) {
  return execFileSync(join(root, 'tools/package.sh'), [program, image, version, join(work, 'packages'), ...extra],
    { env: { ...process.env, ...env }, encoding: 'utf8' }).trim();
}

const ms = (from) => Number(process.hrtime.bigint() - from) / 1e6;

try {
  const key = join(work, 'bench.key');
  const pub = join(work, 'bench.pub');
  execFileSync('minisign', ['-G', '-W', '-p', pub, '-s', key], { stdio: 'ignore' });
  // Incompressible padding makes the archive 20 MB whatever the program weighs.
  const padding = join(work, 'padding.bin');
  const programBytes = readFileSync(next).length;
  writeFileSync(padding, randomBytes(Math.max(1, 20 * 1024 * 1024 - Math.round(programBytes / 28))));
  makePackage(programImage(program), '3.5.0');
  const release = makePackage(next, '3.5.1', [padding], { MINISIGN_KEY: key });
  const body = readFileSync(release);
  const signature = readFileSync(`${release}.minisig`).toString('base64');

  const server = createServer((req, res) => {
    const base = `http://127.0.0.1:${server.address().port}`;
    if (req.url === '/api/app/updater/linux/3.5.0') {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ version: '3.5.1', url: `${base}/package.tar.gz`, signature }));
    } else if (req.url === '/package.tar.gz') {
      res.writeHead(200, { 'content-type': 'application/gzip', 'content-length': body.length });
      res.end(body);
    } else {
      res.writeHead(204);
      res.end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const base = `http://127.0.0.1:${server.address().port}`;

  // The same work by the usual tools, one after the other (asynchronously: this
  // process serves the package).
  async function reference() {
    const dir = mkdtempSync(join(work, 'reference-'));
    const file = join(dir, 'package.tar.gz');
    writeFileSync(`${file}.minisig`, Buffer.from(signature, 'base64'));
    const start = process.hrtime.bigint();
    for (const [cmd, args] of [
      ['curl', ['-sSf', '-o', file, `${base}/package.tar.gz`]],
      ['minisign', ['-Vqm', file, '-p', pub]],
      ['tar', ['-xzf', file, '-C', dir]],
    ]) {
      await promisify(execFile)(cmd, args);
    }
    const took = ms(start);
    rmSync(dir, { recursive: true, force: true });
    return took;
  }

  async function update() {
    const say = (m) => process.env.BENCH_DEBUG && console.error(m);
    const desktop = await startDesktop();
    const apps = join(desktop.home, 'apps');
    mkdirSync(apps);
    execFileSync('tar', ['-xzf', join(work, 'packages', 'quavely-3.5.0-linux-x86_64.tar.gz'), '-C', apps]);
    storeSetUpWidget(desktop);
    desktop.env.QUAVELY_UPDATER_ENDPOINT = `${base}/api/app/updater/{{target}}/{{current_version}}`;
    desktop.env.QUAVELY_UPDATER_PUBKEY = readFileSync(pub).toString('base64');
    const session = await startProgram(desktop, { binary: join(apps, 'quavely', 'quavely') });
    const marks = {};
    say('started');
    try {
      const main = await session.command('GET', '/window');
      const updater = await eventually(async () =>
        (await session.command('GET', '/window/handles')).find((h) => h !== main), { timeoutMs: 20000 });
      await session.command('POST', '/window', { handle: updater });
      say('in updater window');
      const button = "//button[normalize-space()='Update now']";
      await eventually(() => session.command('POST', '/element', { using: 'xpath', value: button }).then(() => true, () => false));
      const loadsBefore = session.log().split('window main: page loaded').length;
      const start = process.hrtime.bigint();
      await clickWhenReady(session, button);
      say('clicked');
      // Log lines are stamped as they arrive.
      const stamped = [];
      let seen = session.log().length;
      await eventually(() => {
        const log = session.log();
        if (log.length > seen) {
          for (const line of log.slice(seen).split('\n').filter(Boolean)) stamped.push(`${ms(start).toFixed(0)} ${line}`);
          seen = log.length;
        }
        if (marks.installed === undefined && log.includes('version 3.5.1 installed')) marks.installed = ms(start);
        if (marks.started === undefined && log.includes('quavely 3.5.1 started')) marks.started = ms(start);
        return log.split('window main: page loaded').length > loadsBefore && log.includes('quavely 3.5.1 started');
      }, { timeoutMs: 120000, everyMs: 2 });
      marks.loaded = ms(start);
      say(stamped.join('\n'));
    } finally {
      await session.close().catch(() => {});
      await desktop.stop();
    }
    return marks;
  }

  // The bare program under the web-view settings the program chooses here, in a
  // desktop that has already run it once, as the restart's desktop has the old copy.
  async function bareStart() {
    const desktop = await startDesktop();
    try {
      const start = () => startUntil(bare, ['--acceleration=machine'], desktop.env, 'page loaded');
      await stop((await start()).child);
      const { child, ms: took } = await start();
      await stop(child);
      return took;
    } finally {
      await desktop.stop();
    }
  }

  const ours = [];
  const theirs = [];
  const starts = [];
  for (let i = 0; i < runs; i++) {
    theirs.push(await reference());
    ours.push(await update());
    starts.push(await bareStart());
    theirs.push(await reference());
  }
  server.close();
  const loaded = median(ours.map((m) => m.loaded));
  const installed = median(ours.map((m) => m.installed));
  const started = median(ours.map((m) => m.started));
  const tools = median(theirs);
  const floor = median(starts);
  console.log(`package: ${(body.length / 1048576).toFixed(1)} MiB on loopback, ${runs} runs, medians`);
  console.log(`curl + minisign -V + tar -xzf:          ${tools.toFixed(0)} ms`);
  console.log(`bare WebKitGTK program, start to load: ${floor.toFixed(0)} ms`);
  console.log(`"Update now" to installed (log line):   ${installed.toFixed(0)} ms`);
  console.log(`"Update now" to 3.5.1 started:          ${started.toFixed(0)} ms`);
  console.log(`"Update now" to the new first page load: ${loaded.toFixed(0)} ms`);
  console.log(`ratio (to first page load / tools): ${(loaded / tools).toFixed(2)} (goal <= 1.2)`);
  console.log(`ratio (to installed / tools):       ${(installed / tools).toFixed(2)}`);
  console.log(`ratio (to first page load / (tools + bare start to load)): ${(loaded / (tools + floor)).toFixed(2)}`);
} finally {
  rmSync(work, { recursive: true, force: true });
}

// The command line every desktop program has: --help and --version answer and
// end, a mistyped option or an argument that is no link of the program's scheme
// is refused with status 2, and neither starts the widget nor reaches the
// running one, whatever else the command line holds.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

import { eventually, logOf, program, programPids, sleep, startDesktop, storeSetUpWidget, useProgram } from './harness.mjs';

const version = readFileSync(join(dirname(program), 'quavely.version'), 'utf8').trim();

function launch(desktop, args) {
  return new Promise((resolvePromise) => {
    const child = spawn(program, args, { env: desktop.env, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (c) => { stdout += c; });
    child.stderr.on('data', (c) => { stderr += c; });
    // A launch that became the widget would run on: ended here, it fails the case.
    const timer = setTimeout(() => child.kill(), 20000);
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      resolvePromise({ code: code ?? signal, stdout, stderr });
    });
  });
}

// Each answered by the launch alone; `--quit` beside them would end a running widget if it got there.
const CASES = [
  { args: ['--help'], code: 0, stdout: [/^Usage: \S*quavely \[--quit \| --automation\] \[quavely:\/\/URL\.\.\.\]$/m, /--quit/, /--automation/, /--version/, /quavely:\/\/URL/, /Ctrl\+Q/], stderr: /^$/ },
  { args: ['-h', '--quit'], code: 0, stdout: [/^Usage: /m, /--automation/], stderr: /^$/ },
  { args: ['--version'], code: 0, stdout: [new RegExp(`^quavely ${version.replace(/\./g, '\\.')}\\n$`)], stderr: /^$/ },
  { args: ['--quit', '--version'], code: 0, stdout: [new RegExp(`^quavely ${version.replace(/\./g, '\\.')}\\n$`)], stderr: /^$/ },
  { args: ['--bogus'], code: 2, stdout: [/^$/], stderr: /^quavely: unknown option --bogus\nUsage: \S*quavely \[--quit/ },
  { args: ['--quit', '-x', 'quavely://twitch/callback?status=success'], code: 2, stdout: [/^$/], stderr: /unknown option -x\nUsage: / },
  { args: ['notalink'], code: 2, stdout: [/^$/], stderr: /^quavely: unknown argument notalink\nUsage: \S*quavely \[--quit/ },
  { args: ['--quit', 'https://example.com/', 'quavely://twitch/callback?status=success'], code: 2, stdout: [/^$/], stderr: /unknown argument https:\/\/example\.com\/\nUsage: / },
];

async function answersAlone(desktop) {
  for (const { args, code, stdout, stderr } of CASES) {
    const got = await launch(desktop, args);
    assert.equal(got.code, code, `${args.join(' ')}: ${got.stdout}${got.stderr}`);
    for (const pattern of stdout) assert.match(got.stdout, pattern, args.join(' '));
    assert.match(got.stderr, stderr, args.join(' '));
  }
}

describe('the command line with nothing running', () => {
  test('answers --help, --version and a mistyped option, and starts no widget', async () => {
    const desktop = await startDesktop();
    try {
      await answersAlone(desktop);
      assert.deepEqual(programPids(desktop), []);
    } finally {
      await desktop.stop();
    }
  });
});

describe('the command line with the widget running', () => {
  const app = useProgram(async (desktop) => storeSetUpWidget(desktop));

  test('answers the same without handing anything to the running widget', async () => {
    const { session, desktop } = app;
    const [running] = programPids(desktop);
    assert.ok(running);
    await session.record(['deep-link://new-url', 'twitch-callback']);
    await answersAlone(desktop);
    // Still the same instance, answering, and it heard of none of those launches.
    assert.deepEqual(programPids(desktop), [running]);
    assert.deepEqual(await session.ipc('app|version'), { ok: true, value: version });
    await sleep(500);
    assert.deepEqual(await session.seen(), []);
    assert.doesNotMatch(logOf(session), /deep-link received/);
    // A launch the widget does take still reaches it.
    const link = await launch(desktop, ['quavely://twitch/callback?status=success']);
    assert.equal(link.code, 0, link.stderr);
    await eventually(async () => (await session.seen()).some((e) => e.name === 'twitch-callback'));
  });
});

// The real program with the stand-in `osascript` and `swift` first on PATH.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

import { eventually, program, startDesktop, startProgram } from './harness.mjs';

const standin = join(dirname(program), 'quavely-script-standin');
const spotifyScript = readFileSync(new URL('../../scripts/spotify_provider.js', import.meta.url), 'utf8');
const track = '{"name":"Night \\"Drive\\" 2","artist":"The Band","artwork":"https://covers.example/1.jpg",'
  + '"isPlaying":true,"position":12.5,"duration":215}\n';

function calls(dir) {
  const path = join(dir, 'calls.jsonl');
  if (!existsSync(path)) return [];
  return readFileSync(path, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
}

describe('now playing in the program', () => {
  let desktop;
  let session;
  let dir;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'quavely-standin-'));
    for (const name of ['osascript', 'swift']) symlinkSync(standin, join(dir, name));
    writeFileSync(join(dir, 'scenario.json'), JSON.stringify({
      calls: join(dir, 'calls.jsonl'),
      rules: [
        { program: 'osascript', script: spotifyScript, replies: [{ stdout: track }] },
        { program: 'osascript', script: "Application('Spotify').play()", replies: [{}] },
      ],
    }));
    desktop = await startDesktop();
    desktop.env.PATH = `${dir}:${desktop.env.PATH}`;
    desktop.env.QUAVELY_STANDIN_SCENARIO = join(dir, 'scenario.json');
    session = await startProgram(desktop);
  });
  after(async () => {
    await session?.close().catch(() => {});
    await desktop?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test('a page that starts the polling for Spotify receives the track', async () => {
    await session.record(['listenMusic']);
    assert.deepEqual(await session.ipc('init_music', { provider: 'Spotify' }), { ok: true, value: 'Task started.' });
    const seen = await eventually(async () => {
      const events = (await session.seen()).filter((e) => e.name === 'listenMusic');
      return events.length > 0 && events;
    });
    assert.deepEqual(seen[0].payload, {
      artist: 'The Band',
      duration: 215,
      is_playing: true,
      position: 12.5,
      thumbnail: 'https://covers.example/1.jpg',
      title: 'Night "Drive" 2',
    });
    const run = calls(dir).find((c) => c.rule === 0);
    assert.deepEqual(run.args, ['-l', 'JavaScript', '-e', spotifyScript, '{"param_type":"currentTrack"}']);
    assert.deepEqual(await session.ipc('stop_music'), { ok: true, value: 'Task stopped.' });
    assert.deepEqual(await session.ipc('stop_music'), { ok: true, value: 'No task was running.' });
  });

  test('play_music for Spotify runs the player\'s play script', async () => {
    assert.deepEqual(await session.ipc('play_music', { provider: 'Spotify' }), { ok: true, value: null });
    const plays = calls(dir).filter((c) => c.rule === 1);
    assert.equal(plays.length, 1);
    assert.deepEqual(plays[0].args, ['-l', 'JavaScript', '-e', "Application('Spotify').play()"]);
    assert.equal(calls(dir).filter((c) => c.rule === -1).length, 0);
  });
});

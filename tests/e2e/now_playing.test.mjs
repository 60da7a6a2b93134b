// The real program with the stand-in `osascript` and `swift` first on PATH.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import { eventually, installStandin, standinCalls, useProgram } from './harness.mjs';

const spotifyScript = readFileSync(new URL('../../scripts/spotify_provider.js', import.meta.url), 'utf8');
// Quotes, a line separator, markup and a character beyond the BMP reach the page as they
// are; a title loses its backslashes, a cover's address keeps them.
const title = 'Night "Drive" 2\u2028</script> \u{1F319}';
const artwork = 'https://covers.example/1.jpg?a=\\"b';
const track = `${JSON.stringify({
  name: title, artist: 'The Band', artwork, isPlaying: true, position: 12.5, duration: 215,
})}\n`;

describe('now playing in the program', () => {
  const app = useProgram(async (desktop) => {
    installStandin(desktop, [
      { program: 'osascript', script: spotifyScript, replies: [{ stdout: track }] },
      { program: 'osascript', script: "Application('Spotify').play()", replies: [{}] },
    ]);
  });

  test('a page that starts the polling for Spotify receives the track', async () => {
    await app.session.record(['listenMusic']);
    assert.deepEqual(await app.session.ipc('init_music', { provider: 'Spotify' }), { ok: true, value: 'Task started.' });
    const seen = await eventually(async () => {
      const events = (await app.session.seen()).filter((e) => e.name === 'listenMusic');
      return events.length > 0 && events;
    });
    assert.deepEqual(seen[0].payload, {
      artist: 'The Band',
      duration: 215,
      is_playing: true,
      position: 12.5,
      thumbnail: artwork,
      title,
    });
    const run = standinCalls(app.desktop).find((c) => c.rule === 0);
    assert.deepEqual(run.args, ['-l', 'JavaScript', '-e', spotifyScript, '{"param_type":"currentTrack"}']);
    assert.deepEqual(await app.session.ipc('stop_music'), { ok: true, value: 'Task stopped.' });
    assert.deepEqual(await app.session.ipc('stop_music'), { ok: true, value: 'No task was running.' });
  });

  test('play_music for Spotify runs the player\'s play script', async () => {
    assert.deepEqual(await app.session.ipc('play_music', { provider: 'Spotify' }), { ok: true, value: null });
    const plays = standinCalls(app.desktop).filter((c) => c.rule === 1);
    assert.equal(plays.length, 1);
    assert.deepEqual(plays[0].args, ['-l', 'JavaScript', '-e', "Application('Spotify').play()"]);
    assert.equal(standinCalls(app.desktop).filter((c) => c.rule === -1).length, 0);
  });
});

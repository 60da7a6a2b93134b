// The widget in the real program: the theme from the fake account service,
// a Spotify track from the stand-in `osascript`, the spectrum of a simulated
// player.
import { after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

import { eventually, program, readJson, sleep, useProgram } from './harness.mjs';
import { playScript, setUpOverlay, themeView, track } from './overlay_scene.mjs';

const screenshot = join(dirname(program), 'artifacts', 'overlay.png');
const elementKey = 'element-6066-11e4-a52e-4f735466cecf';

// What the widget shows, read from the document.
const shown = `
  const text = (id) => document.getElementById(id)?.textContent ?? null;
  const display = (id) => document.getElementById(id)?.style.display ?? null;
  done({
    song: text('song'),
    artist: text('artist'),
    cover: document.getElementById('cover')?.getAttribute('src') ?? null,
    position: text('progress-position'),
    duration: text('progress-duration'),
    progress: document.getElementById('progress-bar')?.style.getPropertyValue('--progress') ?? null,
    play: display('play'),
    pause: display('pause'),
    levels: [...document.querySelectorAll('#visualizer [data-visualizer-bar]')]
      .map((bar) => bar.style.getPropertyValue('--level')),
  });`;

function pngSize(png) {
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], 'a PNG signature');
  assert.equal(png.toString('latin1', 12, 16), 'IHDR');
  return { width: png.readUInt32BE(16), height: png.readUInt32BE(20) };
}

describe('the widget', () => {
  let scene;
  const app = useProgram(async (desktop) => {
    scene = await setUpOverlay(desktop);
  });
  after(() => scene?.service.close());

  test('shows the playing track in the applied theme, and its bars move', async () => {
    const first = await eventually(async () => {
      const now = await app.session.execute(shown);
      return now.song === track.name && now.levels.length === 24 && now.levels.some((l) => Number(l) > 0) && now;
    }, { timeoutMs: 20000 });
    assert.equal(first.artist, track.artist);
    assert.equal(first.cover, track.artwork);
    assert.equal(first.duration, '3:35');
    // Every polling cycle reports 12.5 s again; in between the widget counts on.
    assert.match(first.position, /^0:1[2-5]$/);
    assert.ok(Number(first.progress) >= 12 / 215 && Number(first.progress) <= 16 / 215, first.progress);
    assert.deepEqual([first.play, first.pause], ['none', 'inline']);
    for (const level of first.levels) {
      assert.ok(level === '' || (Number(level) >= 0 && Number(level) <= 1), `level ${level}`);
    }

    await sleep(500);
    const later = await app.session.execute(shown);
    assert.notDeepEqual(later.levels, first.levels, 'the bars move');

    // The view came from the service and was saved back over the older copy.
    await eventually(() => readJson(join(app.desktop.dataDir, 'theme.json')).theme_data.view === themeView);

    const png = await app.session.screenshot();
    mkdirSync(dirname(screenshot), { recursive: true });
    writeFileSync(screenshot, png);
    const size = (await app.session.ipc('window|inner_size')).value;
    assert.deepEqual(pngSize(png), size);
    // The window takes the theme's `container` size (360 by 140 in the fixture).
    assert.deepEqual(size, { width: 360, height: 140 });
  });

  test('the theme\'s play button plays the paused Spotify track', async () => {
    scene.setPlaying(false);
    await eventually(async () => {
      const now = await app.session.execute(shown);
      return now.play === 'inline' && now.pause === 'none';
    }, { timeoutMs: 10000 });
    const plays = () => scene.calls().filter((c) => c.args.includes(playScript));
    assert.equal(plays().length, 0);

    const play = await app.session.command('POST', '/element', { using: 'css selector', value: '#play' });
    await app.session.command('POST', `/element/${play[elementKey]}/click`, {});
    const [run] = await eventually(() => plays().length > 0 && plays());
    assert.deepEqual(run.args, ['-l', 'JavaScript', '-e', playScript]);
    await sleep(300);
    assert.equal(plays().length, 1);
  });
});

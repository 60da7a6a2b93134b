// Moving the frameless windows with the mouse, as a user does it with real X
// input: a press on empty space and a drag moves the window by the distance
// dragged and leaves nothing behind; a press on a button or on an element marked
// data-no-drag moves nothing. Without a window manager (GTK moves the window
// itself) and under openbox (the window manager moves it).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

import { AccountService } from '../support/account_service.mjs';
import { eventually, inModule, installStandin, program, startDesktop, startProgram } from './harness.mjs';
import { track } from './overlay_scene.mjs';
import { rectOf, shoot, windowAppears as appearing, windowOf, xtool } from './screen.mjs';

const artifacts = join(dirname(program), 'artifacts');

// A widget showing a paused track with its cover (which a browser would drag as an
// image), a button and an element marked data-no-drag, each 60 px wide, on a dark
// ground: nothing on it moves by itself, so its pictures can be compared exactly.
const view = `<div id="container" style="width: 300px; height: 100px; background: #1c1917; color: #fafaf9; position: relative;">
  <img id="cover" alt="" style="position: absolute; left: 20px; top: 20px; width: 60px; height: 60px;">
  <button id="b" style="position: absolute; left: 100px; top: 20px; width: 60px; height: 60px;">B</button>
  <div id="keep" data-no-drag style="position: absolute; left: 180px; top: 20px; width: 60px; height: 60px; background: #44403c;"></div>
  <span id="song" style="position: absolute; left: 250px; top: 40px; font-size: 9px;">Song</span>
</div>`;
const spotifyScript = readFileSync(new URL('../../scripts/spotify_provider.js', import.meta.url), 'utf8');

// The windows the pages open, with the options their openers give.
const OPENED = {
  settings: { url: '/settings/global', title: 'Settings', width: 800, height: 660 },
  wizard: { url: '/wizard/step-1', title: 'Wizard', width: 800, height: 660 },
  store: { url: '/store', title: 'Store', width: 1024, height: 768 },
};

// Every pixel of `after` is `before`'s (within a few levels), but those of `rect` moved by `by`; what the
// window uncovered is `bare`'s, the screen without it.
function expectMovedIntact(before, after, bare, rect, by, ignored = null) {
  const black = [0, 0, 0];
  const moved = { ...rect, x: rect.x + by.x, y: rect.y + by.y };
  const inside = (r, x, y) => x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
  let wrong = 0;
  let first = null;
  let last = null;
  for (let y = 0; y < after.height; y++) {
    for (let x = 0; x < after.width; x++) {
      if (ignored && inside({ ...ignored, x: moved.x + ignored.x, y: moved.y + ignored.y }, x, y)) continue;
      const expected = inside(moved, x, y) ? before.pixel(x - by.x, y - by.y) : bare ? bare.pixel(x, y) : black;
      const seen = after.pixel(x, y);
      // Translucent edges may come out a few levels apart once redrawn at the new place.
      if (seen.some((level, i) => Math.abs(level - expected[i]) > 8)) {
        wrong++;
        first ??= { x, y, seen, expected };
        last = { x, y };
      }
    }
  }
  assert.equal(wrong, 0, `pixels out of place after the move, first ${JSON.stringify(first)}, last ${JSON.stringify(last)}`);
}

for (const manager of [null, 'openbox']) {
  describe(manager ? `dragging a window under ${manager}` : 'dragging a window without a window manager', () => {
    let desktop, session, service, wm;

    before(async () => {
      desktop = await startDesktop();
      if (manager) {
        wm = spawn(manager, [], { env: desktop.env, stdio: 'ignore' });
        await eventually(() => {
          try {
            return /window id/.test(xtool(desktop, 'xprop', ['-root', '_NET_SUPPORTING_WM_CHECK']));
          } catch {
            return false;
          }
        }, { timeoutMs: 20000 });
      }
      service = await AccountService.start();
      // The widget shows the applied theme's view as the account service gives it.
      service.route('GET', '/api/theme/drag', {
        body: { data: { id: 't', slug: 'drag', name: 'Drag', is_new: false, variants: [{ id: 'v', slug: 'v', name: 'V', view, css_variables: {} }] } },
      });
      desktop.env.QUAVELY_API_HOST = service.url;
      mkdirSync(desktop.dataDir, { recursive: true });
      writeFileSync(join(desktop.dataDir, 'theme.json'), JSON.stringify({ theme_data: { themeSlug: 'drag', themeVariantId: 'v', view } }));
      writeFileSync(join(desktop.dataDir, 'provider.json'), JSON.stringify({ provider: 'Spotify' }));
      installStandin(desktop, [
        { program: 'osascript', script: spotifyScript, replies: [{ stdout: `${JSON.stringify({ ...track, isPlaying: false })}\n` }] },
      ]);
      writeFileSync(join(desktop.dataDir, 'settings.json'), JSON.stringify({
        'theme-catalog-last-fetch': '2025-01-01T00:00:00.000Z', 'theme-catalog-checked-at': new Date().toISOString(),
      }));
      session = await startProgram(desktop);
    });
    after(async () => {
      await session?.close().catch(() => {});
      wm?.kill();
      await service?.close();
      await desktop?.stop();
    });

    // Presses at `from` (screen pixels), drags by `by` and releases. A move is dragged
    // as a user drags, at once, while the page's request is still on its way; the
    // pointer then stays near the end until the window has got there (or a while has
    // passed), and the release comes last. Without a move, the release waits until the
    // page has handled the press.
    async function drag(id, from, by, { moving }) {
      const at = (step) => ({ x: from.x + Math.round((by.x * step) / 8), y: from.y + Math.round((by.y * step) / 8) });
      const move = ({ x, y }) => xtool(desktop, 'xdotool', ['mousemove', String(x), String(y)]);
      move(from);
      const rect = rectOf(desktop, id);
      // One run of input: the pointer is on its way before the page has seen the press.
      const steps = Array.from({ length: 8 }, (_, i) => at(i + 1)).flatMap(({ x, y }) => ['mousemove', String(x), String(y)]);
      xtool(desktop, 'xdotool', ['mousedown', '1', ...steps]);
      const handled = () => inModule(session, '/assets/bridge.js', 'return module.os.platform();').then((r) => r.ok);
      await eventually(handled);
      if (moving) {
        const end = at(8);
        let nudge = 0;
        await eventually(() => {
          // A window manager or GTK moves the window on the pointer's motions.
          move({ x: end.x + (nudge++ % 2), y: end.y });
          move(end);
          const now = rectOf(desktop, id);
          return now.x === rect.x + by.x && now.y === rect.y + by.y;
        }, { timeoutMs: 10000, everyMs: 100 }).catch(() => {});
      }
      xtool(desktop, 'xdotool', ['mouseup', '1']);
    }

    const windowAppears = (title) => appearing(desktop, title);

    // Drags the window `title` from `at` (a point of its page), after pressing and
    // dragging from each of `still` (points that must not move it); `bare` is the
    // screen without the window (none: black).
    async function checkWindow(title, { at, still, bare, ignored }) {
      const id = await windowAppears(title);
      const start = rectOf(desktop, id);
      // Towards the middle of the screen, wherever the window is.
      const by = { x: start.x > 300 ? -150 : 150, y: start.y > 250 ? -120 : 120 };
      for (const point of still) {
        await drag(id, { x: start.x + point.x, y: start.y + point.y }, by, { moving: false });
        assert.deepEqual(rectOf(desktop, id), start, `${title}: a press at ${JSON.stringify(point)} does not move it`);
      }
      const from = { x: start.x + at.x, y: start.y + at.y };
      xtool(desktop, 'xdotool', ['mousemove', String(from.x), String(from.y)]);
      const before = shoot(desktop, `${title}-before`);
      await drag(id, from, by, { moving: true });
      assert.deepEqual(rectOf(desktop, id), { ...start, x: start.x + by.x, y: start.y + by.y }, `${title} moved by the distance dragged`);
      const after = shoot(desktop, `${title}-after`);
      mkdirSync(artifacts, { recursive: true });
      for (const when of ['before', 'after']) {
        writeFileSync(join(artifacts, `dragged-${manager ?? 'no-wm'}-${title}-${when}.png`), readFileSync(join(desktop.home, `${title}-${when}.png`)));
      }
      expectMovedIntact(before, after, bare, start, by, ignored);
    }

    // The point of the element `css` of the current page, from its window's top left corner.
    async function pointOf(css) {
      return session.execute(`
        const r = [...document.querySelectorAll(${JSON.stringify(css)})].pop().getBoundingClientRect();
        done({ x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) });`);
    }

    test('the widget moves from its cover, and not from its button or its data-no-drag element', async () => {
      await windowAppears('quavely');
      await eventually(() => session.execute(
        `const c = document.querySelector('#cover'); done(!!c && c.complete && c.naturalWidth > 0 && document.querySelector('#song').textContent === ${JSON.stringify(track.name)});`),
      { timeoutMs: 30000 });
      await checkWindow('quavely', { at: await pointOf('#cover'), still: [await pointOf('#b'), await pointOf('#keep')] });
    });

    test('the widget\'s controls follow the pointer after a move: hidden once it has gone away', async () => {
      const id = await windowAppears('quavely');
      await eventually(() => session.execute("done(!!document.querySelector('#cover'));"), { timeoutMs: 30000 });
      const shown = () => session.execute(
        "done([...document.querySelectorAll('.opacity-100')].some((g) => g.querySelector('[data-control]')));");
      const start = rectOf(desktop, id);
      const from = { x: start.x + (await pointOf('#cover')).x, y: start.y + (await pointOf('#cover')).y };
      const by = { x: start.x > 500 ? -200 : 200, y: start.y > 400 ? -140 : 140 };
      xtool(desktop, 'xdotool', ['mousemove', String(from.x), String(from.y)]);
      await eventually(shown);
      await drag(id, from, by, { moving: true });
      assert.deepEqual(rectOf(desktop, id), { ...start, x: start.x + by.x, y: start.y + by.y });
      // Far from the widget, wherever it now is.
      const away = { x: start.x + by.x > 640 ? 20 : 1260, y: start.y + by.y > 512 ? 20 : 1000 };
      xtool(desktop, 'xdotool', ['mousemove', String(away.x), String(away.y)]);
      await eventually(async () => !(await shown()), { timeoutMs: 5000 });
      // Back over the widget, they show again.
      xtool(desktop, 'xdotool', ['mousemove', String(from.x + by.x), String(from.y + by.y)]);
      await eventually(shown);
      xtool(desktop, 'xdotool', ['mousemove', String(away.x), String(away.y)]);
      await eventually(async () => !(await shown()), { timeoutMs: 5000 });
    });

    for (const [label, options] of Object.entries(OPENED)) {
      test(`the ${label} window moves from empty header space, and not from its close button`, async () => {
        // Off every window, so that none shows a hover it will not show later.
        xtool(desktop, 'xdotool', ['mousemove', '1270', '1010']);
        const bare = shoot(desktop, `${label}-bare`);
        const main = await session.command('GET', '/window');
        await inModule(session, '/assets/bridge.js', `
          const label = arguments[1], options = arguments[2];
          const created = await module.createWindow(label, { ...options, decorations: false, resizable: false, shadow: false, transparent: true });
          await created.center();`, [label, options]);
        const handle = await eventually(async () => (await session.command('GET', '/window/handles')).find((h) => h !== main));
        await session.command('POST', '/window', { handle });
        await eventually(() => session.execute("done(document.querySelectorAll('header button').length > 0);"), { timeoutMs: 20000 });
        const close = await pointOf('header button');
        await session.command('POST', '/window', { handle: main });
        const id = await windowAppears(options.title);
        const { width } = rectOf(desktop, id);
        // The header between the logo and its buttons, 40 px down.
        // The settings sidebar's account area follows the sign-in check, which may run
        // again meanwhile: the foot of the sidebar is left out of the comparison.
        const { height } = rectOf(desktop, id);
        const ignored = label === 'settings' ? { x: 0, y: height - 160, width: 210, height: 160 } : null;
        await checkWindow(options.title, { at: { x: Math.round(width * 0.4), y: 40 }, still: [close], bare, ignored });
        assert.equal((await session.ipc('window|close', { label })).ok, true);
        await eventually(() => {
          try {
            windowOf(desktop, options.title);
            return false;
          } catch {
            return true;
          }
        });
      });
    }
  });
}

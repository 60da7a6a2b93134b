// CPU time of the widget over a stretch of playback with its spectrum running
// (the program and its web processes), side by side with two yardsticks: the
// bare web view showing the same theme view with the same spectrum frames, once
// writing each frame from a plain 30 Hz timer (the engine's own web-view
// settings), once easing the bars on every animation frame as the widget does
// (the web-view settings the program chooses on this machine, and its
// see-through window). A third page eases as the second but is sent each frame
// by its host program, as the program sends its events: the floor of any page
// whose frames come from outside it.
// Then the widget at rest, its track paused or no player running, side by side
// with the bare web view showing the same view filled in and still, under the
// same web-view settings, once left alone and once sent the paused track's
// event every polling cycle; and the store window open over it with its
// previews drawn, nothing touched.
import { readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

import { eventually, pointAndClick, programPids, sleep, startDesktop, startProgram } from '../tests/e2e/harness.mjs';
import { setUpOverlay, themeView, track } from '../tests/e2e/overlay_scene.mjs';
import { median, startUntil, stop, watchCpu } from './processes.mjs';

const runs = Number(process.env.BENCH_CPU_RUNS ?? 3);
const seconds = Number(process.env.BENCH_CPU_SECONDS ?? 30);
const quavely = resolve(process.argv[2] ?? 'build/quavely');
const bare = resolve(process.argv[3] ?? 'build/bench/bare_webview');
const recordedFrames = 300;

async function measure(path, args, env, ready) {
  const { child } = await startUntil(path, args, env, ready);
  await sleep(3000);  // past the start-up work
  const watch = watchCpu(child.pid);
  await sleep(seconds * 1000);
  const used = watch.stop();
  await stop(child);
  await sleep(300);
  return used;
}

// Runs every side `runs` times, rotated so that drift of the machine falls on
// all alike; prints each side's CPU and resolves with its median total.
async function sideBySide(sides, what) {
  const names = Object.keys(sides);
  const samples = Object.fromEntries(names.map((name) => [name, []]));
  for (let i = 0; i < runs; i++) {
    for (let k = 0; k < names.length; k++) {
      const name = names[(i + k) % names.length];
      samples[name].push(await sides[name]());
    }
  }
  const medians = {};
  for (const [name, taken] of Object.entries(samples)) {
    medians[name] = median(taken.map((s) => s.total));
    const own = median(taken.map((s) => s.own));
    const web = median(taken.map((s) => s.web));
    const each = taken.map((s) => s.total.toFixed(3)).join(', ');
    console.log(`${name.padEnd(8)} CPU ${medians[name].toFixed(3)} s over ${seconds} s ${what} `
      + `(median of ${runs}: ${each}; own process ${own.toFixed(3)} s, web processes ${web.toFixed(3)} s)`);
  }
  return medians;
}

// The spectrum frames the program sends for the simulated player.
async function recordFrames(desktop) {
  const session = await startProgram(desktop);
  try {
    await session.record(['audioSpectrum']);
    await session.ipc('start_audio_capture', { provider: 'Spotify' });
    for (;;) {
      const frames = (await session.seen()).filter((e) => e.name === 'audioSpectrum').map((e) => e.payload);
      if (frames.length >= recordedFrames) return frames.slice(0, recordedFrames);
      await sleep(500);
    }
  } finally {
    await session.close().catch(() => {});  // the driver may find the window gone already
    await sleep(300);
  }
}

function plainPage(dir, frames, easing, delivered = false) {
  const animator = readFileSync(new URL('./overlay_animator.js', import.meta.url), 'utf8');
  const path = join(dir, `${delivered ? 'delivered' : easing ? 'easing' : 'plain'}_overlay.html`);
  writeFileSync(path, `<!doctype html><html><head><meta charset="utf-8"></head>
<body style="margin: 0">${themeView}
<script>const frames = ${JSON.stringify(frames)}; const track = ${JSON.stringify(track)};
const easing = ${easing}; const delivered = ${delivered};</script>
<script>${animator}</script></body></html>`);
  return path;
}

const desktop = await startDesktop();
const scene = await setUpOverlay(desktop);
try {
  const frames = await recordFrames(desktop);
  const timerPage = plainPage(desktop.home, frames, false);
  const easingPage = plainPage(desktop.home, frames, true);
  const deliveredPage = plainPage(desktop.home, frames, true, true);
  const framesFile = join(desktop.home, 'frames.txt');
  writeFileSync(framesFile, frames.map((frame) => JSON.stringify(frame)).join('\n'));
  const sides = {
    quavely: () => measure(quavely, [], desktop.env, 'emitting audioSpectrum frames'),
    timer: () => measure(bare, [`--page=${timerPage}`, '--size=360x140'], desktop.env, 'page loaded'),
    easing: () => measure(bare, [`--page=${easingPage}`, '--size=360x140', '--acceleration=machine', '--transparent'],
      desktop.env, 'page loaded'),
    delivered: () => measure(bare, [`--page=${deliveredPage}`, '--size=360x140', '--acceleration=machine',
      '--transparent', `--deliver=${framesFile}`], desktop.env, 'page loaded'),
  };
  const summary = await sideBySide(sides, 'of playback');
  console.log(`ratio    CPU ${(summary.quavely / summary.timer).toFixed(3)} against "timer": the plain page `
    + 'writing each frame from a 30 Hz timer, engine default web-view settings (goal: at most 1.3)');
  console.log(`ratio    CPU ${(summary.quavely / summary.easing).toFixed(3)} against "easing": the plain page `
    + 'easing the bars 0.35 a frame on every animation frame, the program\'s web-view settings and see-through window (goal: at most 1.05)');
  console.log(`ratio    CPU ${(summary.quavely / summary.delivered).toFixed(3)} against "delivered": the "easing" page `
    + 'taking each frame from its host program, which calls a function in it every 33 ms as the program sends an event '
    + `(that delivery alone: ${(summary.delivered / summary.easing).toFixed(3)} of "easing")`);

  // At rest: the player reports the track paused, so nothing on the view moves;
  // or no player runs, so the polling sends nothing. Beside them the still page,
  // and the same page sent the paused track's event every polling cycle through
  // the function call the program's events take: the floor that an event
  // every cycle, whether or not it differs, sets.
  const stillPage = join(desktop.home, 'still_overlay.html');
  writeFileSync(stillPage, `<!doctype html><html><head><meta charset="utf-8"></head>
<body style="margin: 0">${stillView()}</body></html>`);
  const fedPage = join(desktop.home, 'fed_still_overlay.html');
  writeFileSync(fedPage, `<!doctype html><html><head><meta charset="utf-8"></head>
<body style="margin: 0">${stillView()}<script>window.deliverFrame = () => {};</script></body></html>`);
  const pausedEvents = join(desktop.home, 'paused_events.txt');
  writeFileSync(pausedEvents, `${JSON.stringify({
    title: track.name, artist: track.artist, thumbnail: track.artwork,
    is_playing: false, position: track.position, duration: track.duration,
  })}\n`);
  const stillArgs = [`--page=${stillPage}`, '--size=360x140', '--acceleration=machine', '--transparent'];
  const rest = {
    quavely: () => {
      scene.setPlaying(false);
      return measure(quavely, [], desktop.env, 'window main: rendered');
    },
    absent: () => measure(quavely, [], scene.setAbsent(), 'window main: rendered'),
    still: () => measure(bare, stillArgs, desktop.env, 'page loaded'),
    fed: () => measure(bare, [`--page=${fedPage}`, ...stillArgs.slice(1), `--deliver=${pausedEvents}`, '--every=2500'],
      desktop.env, 'page loaded'),
  };
  const still = await sideBySide(rest, 'at rest (quavely: its track paused; absent: no player running)');
  scene.setPlaying(false);
  console.log(`ratio    CPU ${(still.quavely / still.still).toFixed(3)} against "still": the same view filled in `
    + 'with the paused track and no script, the program\'s web-view settings and see-through window (goal: at most 2)');
  console.log(`ratio    CPU ${(still.absent / still.still).toFixed(3)} with no player running against "still" `
    + '(goal: at most 2)');
  console.log(`ratio    CPU ${(still.quavely / still.fed).toFixed(3)} against "fed": the "still" page sent the paused `
    + 'track\'s event every 2.5 s through a function call, as the polling sends it each cycle '
    + `(that delivery alone: ${(still.fed / still.still).toFixed(3)} of "still")`);

  // The store's share: the program with the store open, less the program at rest.
  const storeSeconds = 20;
  scene.service.route('GET', '/api/theme/featured', { body: { data: storeThemes(4) } });
  scene.service.route('GET', '/api/theme', { body: { data: storeThemes(12) } });
  const open = [];
  for (let i = 0; i < runs; i++) open.push(await measureStore(desktop, storeSeconds));
  const restPerStoreSpan = (still.quavely / seconds) * storeSeconds;
  const storeShare = median(open) - restPerStoreSpan;
  console.log(`store    CPU ${storeShare.toFixed(2)} s over ${storeSeconds} s with 4 featured and 12 previews drawn, `
    + `nothing touched: the program with it open (median of ${runs}: ${open.map((v) => v.toFixed(2)).join(', ')}) `
    + `less the program at rest over as long (${restPerStoreSpan.toFixed(2)} s); ${(storeShare / storeSeconds).toFixed(3)} `
    + 'of a core (goal: at most 0.1)');
} finally {
  await scene.service.close();
  await desktop.stop();
}

// Themes for the store, each a variant of the fixture view.
function storeThemes(count) {
  return Array.from({ length: count }, (_, i) => ({
    id: `theme-${i}`, slug: `theme-${i}`, name: `Theme ${i + 1}`, is_new: i % 3 === 0,
    variants: [{ id: `variant-${i}`, slug: 'night', name: 'Night', view: themeView, css_variables: '' }],
  }));
}

// CPU of the program and its web processes over `span` seconds with the store
// window open, its previews drawn, the widget's track paused.
async function measureStore(desktop, span) {
  const session = await startProgram(desktop);
  try {
    const run = (script) => session.execute(script);
    await eventually(async () => (await run("done(document.querySelector('#song')?.textContent);")) === track.name,
      { timeoutMs: 30000 });
    const main = await session.command('GET', '/window');
    await pointAndClick(session, '[data-control="store"]');
    const store = await eventually(async () =>
      (await session.command('GET', '/window/handles')).find((h) => h !== main), { timeoutMs: 30000 });
    await session.command('POST', '/window', { handle: store });
    await eventually(async () => (await run(`done(document.querySelectorAll('[data-theme-preview] > div[data-ready]').length);`)) >= 12,
      { timeoutMs: 30000 });
    await sleep(3000);  // past the previews' fade-in
    const [pid] = programPids(desktop);
    const watch = watchCpu(pid);
    await sleep(span * 1000);
    return watch.stop().total;
  } finally {
    await session.close().catch(() => {});
    await sleep(300);
  }
}

// The fixture view as the widget shows a paused track: texts, cover, play button.
function stillView() {
  const clock = (s) => `${Math.floor(s / 60)}:${String(Math.floor(s) % 60).padStart(2, '0')}`;
  return themeView
    .replace(/(<[^>]*id="song"[^>]*>)[^<]*/, `$1${track.name}`)
    .replace(/(<[^>]*id="artist"[^>]*>)[^<]*/, `$1${track.artist}`)
    .replace(/(<[^>]*id="progress-position"[^>]*>)[^<]*/, `$1${clock(track.position)}`)
    .replace(/(<[^>]*id="progress-duration"[^>]*>)[^<]*/, `$1${clock(track.duration)}`)
    .replace(/(<img[^>]*id="cover"[^>]*?)\s*\/?>/, `$1 src="${track.artwork}">`)
    .replace('id="progress-bar"', `id="progress-bar" style="--progress: ${Math.round((track.position / track.duration) * 500) / 500}"`)
    .replace('id="pause"', 'id="pause" style="display: none"');
}

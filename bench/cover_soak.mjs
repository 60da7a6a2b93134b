// Memory of the widget over a long stream: Apple Music plays a new track every
// 10 s, each with a cover of its own (1 MB of base64) from the cover script, the
// simulated audio system playing. The bytes are no picture the engine can decode,
// so its picture cache, which is the engine's, stays out of the figure. Side by
// side, on a desktop of its own, the yardstick: the same widget given the same
// tracks without covers. Each side's proportional set size (the program and its
// web processes) is printed every 5 minutes, every minute in a run of 10 minutes
// or less.
// Target: over the second half of the run the widget with covers takes at most
// 1.5 times the yardstick's memory, however long the run: what covers cost is
// bounded.
//   QUAVELY_BIN=<launcher of a test build> node bench/cover_soak.mjs [seconds, default 600]
import { randomBytes } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { AccountService } from '../tests/support/account_service.mjs';
import { assertTestBuild, installStandin, program, setStandinRules, sleep, startDesktop } from '../tests/e2e/harness.mjs';
import { themeView } from '../tests/e2e/overlay_scene.mjs';
import { descendants, median, startUntil, stop } from './processes.mjs';

const seconds = Number(process.argv[2] ?? 600);
const target = 1.5;
const script = (name) => readFileSync(new URL(`../scripts/${name}`, import.meta.url), 'utf8');
const musicScript = script('music_provider.js');
const coverScript = script('artwork_fallback.swift');

// Track `n`, playing, with no cover of its own: the cover script gives one, or nothing.
function rules(n, covers) {
  const track = { name: `Track ${n}`, artist: 'The Band', artwork: '', isPlaying: true, position: 1, duration: 200 };
  return [
    { program: 'osascript', script: musicScript, replies: [{ stdout: `${JSON.stringify(track)}\n` }] },
    { program: 'swift', script: coverScript, replies: [{ stdout: covers ? `${randomBytes(768 * 1024).toString('base64')}\n` : '\n' }] },
  ];
}

// Proportional set size in MiB of `pid` and of its web processes.
function memory(pid) {
  const pss = (member) => {
    try {
      return Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${member}/smaps_rollup`, 'utf8'))[1]) / 1024;
    } catch {
      return 0;
    }
  };
  const [own, ...rest] = descendants(pid);
  const web = rest.filter((member) => {
    try {
      return /WebKit/.test(readFileSync(`/proc/${member}/comm`, 'utf8'));
    } catch {
      return false;
    }
  });
  const sum = { own: pss(own), web: web.reduce((total, member) => total + pss(member), 0) };
  return { ...sum, together: sum.own + sum.web };
}

// The widget on a desktop of its own, showing the theme and polling Apple Music.
async function startSide(covers) {
  const desktop = await startDesktop();
  const service = await AccountService.start();
  service.route('GET', '/api/theme/neon', {
    body: { data: { id: 't', slug: 'neon', name: 'Neon', is_new: false, variants: [{ id: 'v', slug: 'v', name: 'V', view: themeView, css_variables: {} }] } },
  });
  mkdirSync(desktop.dataDir, { recursive: true });
  writeFileSync(join(desktop.dataDir, 'settings.json'), JSON.stringify({
    'share-listening': false,
    'theme-catalog-last-fetch': '2025-01-01T00:00:00.000Z', 'theme-catalog-checked-at': new Date().toISOString(),
  }));
  writeFileSync(join(desktop.dataDir, 'provider.json'), JSON.stringify({ provider: 'Apple' }));
  writeFileSync(join(desktop.dataDir, 'theme.json'), JSON.stringify({ theme_data: { themeSlug: 'neon', themeVariantId: 'v', view: themeView } }));
  installStandin(desktop, rules(0, covers));
  desktop.env.QUAVELY_API_HOST = service.url;
  desktop.env.QUAVELY_SIMULATED_AUDIO = JSON.stringify({
    applications: [{ bundleIdentifier: 'com.apple.Music', pid: 4243 }],
    signal: { waveform: 'noise', amplitude: 0.5, seed: 7 }, sampleRate: 48000, channels: 2, frames: 512,
  });
  const { child } = await startUntil(program, [], { ...desktop.env, QUAVELY_LOG: 'info' }, 'window main: rendered');
  return {
    child,
    play: (n) => setStandinRules(desktop, rules(n, covers)),
    async end() {
      await stop(child);
      await service.close();
      await desktop.stop();
    },
  };
}

const line = (m) => `program ${m.own.toFixed(1)} MiB + web processes ${m.web.toFixed(1)} MiB = ${m.together.toFixed(1)} MiB`;

assertTestBuild();
const sides = {};
try {
  // Inside: a side that fails to start still ends the one already running.
  sides.covers = await startSide(true);
  sides.yardstick = await startSide(false);
  const every = seconds <= 600 ? 1 : 5;
  console.log(`cover soak of ${program} for ${seconds} s: a new track every 10 s, side by side `
    + 'with and without a cover of its own');
  const started = Date.now();
  let track = 0;
  let minuteDone = -1;
  const samples = [];
  const sample = (label, print) => {
    const taken = { covers: memory(sides.covers.child.pid), yardstick: memory(sides.yardstick.child.pid) };
    samples.push({ at: Date.now() - started, ...taken });
    if (print) console.log(`${label}: ${track} tracks; with covers ${line(taken.covers)}; yardstick ${line(taken.yardstick)}`);
  };
  while (Date.now() - started < seconds * 1000) {
    const minute = Math.floor((Date.now() - started) / 60000);
    if (minute !== minuteDone) {
      minuteDone = minute;
      sample(`${String(minute).padStart(3)} min`, minute % every === 0);
    }
    track += 1;
    for (const side of Object.values(sides)) side.play(track);
    await sleep(10000);
  }
  sample('end', true);
  // The engine collects its garbage in steps, minutes apart: the figure is each
  // side's median over the second half of the run, not one sample's peak or trough.
  const late = samples.filter((s) => s.at >= (seconds * 1000) / 2);
  const covers = median(late.map((s) => s.covers.together));
  const yardstick = median(late.map((s) => s.yardstick.together));
  const ratio = covers / yardstick;
  console.log(`second half, median of ${late.length} samples: with covers ${covers.toFixed(1)} MiB, `
    + `yardstick ${yardstick.toFixed(1)} MiB`);
  console.log(`memory with covers / yardstick: ${ratio.toFixed(2)} (target <= ${target}: `
    + `${ratio <= target ? 'met' : 'NOT MET'})`);
} finally {
  for (const side of Object.values(sides)) await side.end();
}

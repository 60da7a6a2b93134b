// Memory of the widget over a long stream: Apple Music plays a new track every
// 10 s, each with a cover of its own (about 1 MB) from the cover script, the
// simulated audio system playing. The program's and its web processes'
// proportional set size, sampled every minute and printed every 5 minutes.
//   QUAVELY_BIN=<launcher> node bench/cover_soak.mjs [seconds, default 3600]
import { randomBytes } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

import { AccountService } from '../tests/support/account_service.mjs';
import { installStandin, setStandinRules, sleep, startDesktop } from '../tests/e2e/harness.mjs';
import { themeView } from '../tests/e2e/overlay_scene.mjs';
import { descendants, startUntil, stop } from './processes.mjs';

const launcher = resolve(process.env.QUAVELY_BIN ?? 'build/quavely');
const seconds = Number(process.argv[2] ?? 3600);
const script = (name) => readFileSync(new URL(`../scripts/${name}`, import.meta.url), 'utf8');
const musicScript = script('music_provider.js');
const coverScript = script('artwork_fallback.swift');

// Track `n`, playing, with no cover of its own: the cover script gives one.
function rules(n) {
  const track = { name: `Track ${n}`, artist: 'The Band', artwork: '', isPlaying: true, position: 1, duration: 200 };
  return [
    { program: 'osascript', script: musicScript, replies: [{ stdout: `${JSON.stringify(track)}\n` }] },
    { program: 'swift', script: coverScript, replies: [{ stdout: `${randomBytes(768 * 1024).toString('base64')}\n` }] },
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
  return { own: pss(own), web: web.reduce((sum, member) => sum + pss(member), 0) };
}

const desktop = await startDesktop();
const service = await AccountService.start();
try {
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
  installStandin(desktop, rules(0));
  desktop.env.QUAVELY_API_HOST = service.url;
  desktop.env.QUAVELY_LOG = 'warn';
  desktop.env.QUAVELY_SIMULATED_AUDIO = JSON.stringify({
    applications: [{ bundleIdentifier: 'com.apple.Music', pid: 4243 }],
    signal: { waveform: 'noise', amplitude: 0.5, seed: 7 }, sampleRate: 48000, channels: 2, frames: 512,
  });
  const { child } = await startUntil(launcher, [], { ...desktop.env, QUAVELY_LOG: 'info' }, 'window main: rendered');
  const started = Date.now();
  let track = 0;
  let printed = -1;
  console.log(`cover soak of ${launcher} for ${seconds} s: a new track and cover every 10 s`);
  while (Date.now() - started < seconds * 1000) {
    const minute = Math.floor((Date.now() - started) / 60000);
    if (minute % 5 === 0 && minute !== printed) {
      printed = minute;
      const { own, web } = memory(child.pid);
      console.log(`${String(minute).padStart(3)} min: ${track} tracks, program ${own.toFixed(1)} MiB, `
        + `web processes ${web.toFixed(1)} MiB, together ${(own + web).toFixed(1)} MiB`);
    }
    setStandinRules(desktop, rules(++track));
    await sleep(10000);
  }
  const { own, web } = memory(child.pid);
  console.log(`end: ${track} tracks, program ${own.toFixed(1)} MiB, web processes ${web.toFixed(1)} MiB, together ${(own + web).toFixed(1)} MiB`);
  await stop(child);
} finally {
  await service.close();
  await desktop.stop();
}

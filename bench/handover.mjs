// A second launch handing a deep link to the running program, timed from its start
// to its exit, side by side with the yardstick: a bare GApplication (GIO only, no
// toolkit) handing its command line to its own running primary instance. Both
// primaries run on the same private bus and display; the launches alternate.
//   node bench/handover.mjs build/quavely build/bench/bare_handover
import { spawn } from 'node:child_process';
import { resolve } from 'node:path';

import { startDesktop, storeSetUpWidget } from '../tests/e2e/harness.mjs';
import { median, startUntil, stop } from './processes.mjs';

const runs = Number(process.env.BENCH_HANDOVER_RUNS ?? 21);
const quavely = resolve(process.argv[2] ?? 'build/quavely');
const bare = resolve(process.argv[3] ?? 'build/bench/bare_handover');
const link = 'quavely://twitch/callback?status=success';

// Resolves with the milliseconds from spawn to exit; a launch that fails is no figure.
function timeLaunch(path, args, env) {
  const started = performance.now();
  const child = spawn(path, args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (c) => { errors += c; });
  return new Promise((resolvePromise, reject) => {
    child.on('error', reject);
    child.on('exit', (code) => {
      const ms = performance.now() - started;
      if (code === 0) resolvePromise(ms);
      else reject(new Error(`${path} ${args.join(' ')} ended with ${code}: ${errors}`));
    });
  });
}

const desktop = await startDesktop();
storeSetUpWidget(desktop);
const primaries = [];
try {
  const ours = await startUntil(quavely, [], desktop.env, 'window main: page loaded');
  primaries.push(ours.child);
  primaries.push((await startUntil(bare, [], desktop.env, 'ready')).child);
  const sides = {
    quavely: () => timeLaunch(quavely, [link], desktop.env),
    bare: () => timeLaunch(bare, [link], desktop.env),
  };
  // One of each unmeasured: the first reads the files from disk.
  await sides.quavely();
  await sides.bare();
  const results = { quavely: [], bare: [] };
  for (let i = 0; i < runs; i++) {
    // Alternated, so that the machine's drift falls on both alike.
    for (const name of i % 2 ? ['bare', 'quavely'] : ['quavely', 'bare']) results[name].push(await sides[name]());
  }
  if (ours.child.exitCode !== null) throw new Error('the running program ended during the bench');
  const summary = {};
  for (const [name, samples] of Object.entries(results)) {
    summary[name] = median(samples);
    const sorted = [...samples].sort((a, b) => a - b);
    console.log(`${name.padEnd(8)} second launch with a deep link, start to exit: ${summary[name].toFixed(1)} ms `
      + `(median of ${runs}, ${sorted[0].toFixed(1)} to ${sorted.at(-1).toFixed(1)} ms)`);
  }
  console.log(`ratio    ${(summary.quavely / summary.bare).toFixed(2)} against "bare": a bare GApplication (GIO only) `
    + `handing its command line to its running primary instance on the same bus (goal: at most 1.2, `
    + `and under 300 ms: ${summary.quavely.toFixed(1)} ms)`);
} finally {
  for (const child of primaries) await stop(child);
  await desktop.stop();
}

// Start-up time (to the root page's load event) and memory (the program and its
// web processes) of the program, side by side with the bare web view.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

import { sleep, startDesktop, storeSetUpWidget } from '../tests/e2e/harness.mjs';
import { descendants, median, startUntil, stop } from './processes.mjs';

const runs = Number(process.env.BENCH_RUNS ?? 7);
const programs = {
  quavely: { path: resolve(process.argv[2] ?? 'build/quavely'), ready: 'window main: page loaded' },
  bare: { path: resolve(process.argv[3] ?? 'build/bench/bare_webview'), ready: 'page loaded' },
  // The same with the web-view settings the program chooses on this machine.
  'bare-same': { path: resolve(process.argv[3] ?? 'build/bench/bare_webview'), args: ['--acceleration=machine'], ready: 'page loaded' },
};

// Proportional set size in KiB, so pages shared between the processes count once.
function pss(pid) {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    return Number(/^Pss:\s+(\d+)/m.exec(rollup)[1]);
  } catch {
    return 0;
  }
}

async function measure(desktop, { path, args = [], ready }) {
  const { child, ms } = await startUntil(path, args, desktop.env, ready);
  await sleep(1500);  // let the web processes settle
  const memory = descendants(child.pid).reduce((sum, pid) => sum + pss(pid), 0);
  await stop(child);
  await sleep(300);
  return { ms, kib: memory };
}

const desktop = await startDesktop();
storeSetUpWidget(desktop);
try {
  const results = Object.fromEntries(Object.keys(programs).map((name) => [name, []]));
  const order = Object.keys(programs);
  for (let i = 0; i < runs; i++) {
    // Rotate, so that drift of the machine falls on all alike.
    for (let k = 0; k < order.length; k++) {
      const name = order[(i + k) % order.length];
      results[name].push(await measure(desktop, programs[name]));
    }
  }
  const summary = {};
  for (const [name, samples] of Object.entries(results)) {
    summary[name] = { ms: median(samples.map((s) => s.ms)), kib: median(samples.map((s) => s.kib)) };
    console.log(`${name.padEnd(9)} start to load ${summary[name].ms.toFixed(1)} ms, memory ${(summary[name].kib / 1024).toFixed(1)} MiB (median of ${runs})`);
  }
  const time = summary.quavely.ms / summary.bare.ms;
  const memory = summary.quavely.kib / summary.bare.kib;
  console.log(`ratio    start-up ${time.toFixed(3)} against "bare": a bare WebKitGTK program loading the same pages `
    + 'from the same embedded table (goal: at most 1.15)');
  console.log(`ratio    memory ${memory.toFixed(3)} against "bare": the same bare program, PSS of it and its web `
    + 'processes 1.5 s after the load (goal: at most 1.10)');
  console.log(`ratio    memory ${(summary.quavely.kib / summary['bare-same'].kib).toFixed(3)} against "bare-same": `
    + 'the same bare program under the web-view settings the program chooses here');
} finally {
  await desktop.stop();
}

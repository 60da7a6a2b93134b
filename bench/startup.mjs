// Start-up time (to the root page's load event) and memory (the program and its
// web processes) of the program, side by side with the bare web view.
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';

import { sleep, startDesktop } from '../tests/e2e/harness.mjs';

const runs = Number(process.env.BENCH_RUNS ?? 7);
const programs = {
  quavely: { path: resolve(process.argv[2] ?? 'build/quavely'), ready: 'window main: page loaded' },
  bare: { path: resolve(process.argv[3] ?? 'build/bench/bare_webview'), ready: 'page loaded' },
};

function descendants(pid) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      parents.set(Number(entry), ppid);
    } catch {}
  }
  const tree = [pid];
  for (let i = 0; i < tree.length; i++) {
    for (const [child, parent] of parents) if (parent === tree[i]) tree.push(child);
  }
  return tree;
}

// Proportional set size in KiB, so pages shared between the processes count once.
function pss(pid) {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    return Number(/^Pss:\s+(\d+)/m.exec(rollup)[1]);
  } catch {
    return 0;
  }
}

async function measure(desktop, { path, ready }) {
  const started = performance.now();
  const child = spawn(path, [], { env: desktop.env, stdio: ['ignore', 'ignore', 'pipe'] });
  const loadedAfter = await new Promise((resolvePromise, reject) => {
    let log = '';
    const timer = setTimeout(() => reject(new Error(`${path} did not load:\n${log}`)), 30000);
    child.stderr.on('data', (chunk) => {
      log += chunk;
      if (log.includes(ready)) {
        clearTimeout(timer);
        resolvePromise(performance.now() - started);
      }
    });
  });
  await sleep(1500);  // let the web processes settle
  const memory = descendants(child.pid).reduce((sum, pid) => sum + pss(pid), 0);
  child.kill('SIGTERM');
  await new Promise((r) => child.on('exit', r));
  await sleep(300);
  return { ms: loadedAfter, kib: memory };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const desktop = await startDesktop();
try {
  const results = { quavely: [], bare: [] };
  for (let i = 0; i < runs; i++) {
    // Alternate, so that drift of the machine falls on both alike.
    for (const name of i % 2 ? ['bare', 'quavely'] : ['quavely', 'bare']) {
      results[name].push(await measure(desktop, programs[name]));
    }
  }
  const summary = {};
  for (const [name, samples] of Object.entries(results)) {
    summary[name] = { ms: median(samples.map((s) => s.ms)), kib: median(samples.map((s) => s.kib)) };
    console.log(`${name.padEnd(8)} start to load ${summary[name].ms.toFixed(1)} ms, memory ${(summary[name].kib / 1024).toFixed(1)} MiB (median of ${runs})`);
  }
  const time = summary.quavely.ms / summary.bare.ms;
  const memory = summary.quavely.kib / summary.bare.kib;
  console.log(`ratio    start-up ${time.toFixed(3)}, memory ${memory.toFixed(3)} (goal: at most 1.15 each)`);
} finally {
  await desktop.stop();
}

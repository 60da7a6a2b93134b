// What the side-by-side benchmarks do with a program's processes.
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';

// Starts `path` and resolves once its standard error has shown `ready`, with
// the child and the milliseconds that took.
export function startUntil(path, args, env, ready) {
  const started = performance.now();
  const child = spawn(path, args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
  return new Promise((resolvePromise, reject) => {
    let log = '';
    const timer = setTimeout(() => reject(new Error(`${path} did not show "${ready}":\n${log}`)), 30000);
    child.stderr.on('data', (chunk) => {
      if (log === null) return;  // ready: the rest of the output is drained unread
      log += chunk;
      if (log.includes(ready)) {
        log = null;
        clearTimeout(timer);
        resolvePromise({ child, ms: performance.now() - started });
      }
    });
  });
}

export async function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.kill('SIGTERM');
  await new Promise((r) => child.on('exit', r));
}

// `pid` and every process below it, parents first.
export function descendants(pid) {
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

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

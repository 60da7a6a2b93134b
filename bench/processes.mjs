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

// CPU seconds of `pid` and of its WebKit processes from now until `stop()`:
// each thread's run time in nanoseconds from the scheduler, read every 250 ms
// so that threads ending meanwhile count up to their last reading. Clock ticks
// of 10 ms would be a third of a still page's 30 s here. The stand-in scripts
// the program runs are not counted.
export function watchCpu(pid) {
  const first = new Map();
  const last = new Map();
  const read = (initial) => {
    for (const member of descendants(pid)) {
      let tasks;
      try {
        const stat = readFileSync(`/proc/${member}/stat`, 'utf8');
        if (member !== pid && !stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')).startsWith('WebKit')) continue;
        tasks = readdirSync(`/proc/${member}/task`);
      } catch {
        continue;  // gone meanwhile
      }
      for (const task of tasks) {
        try {
          const ns = Number(readFileSync(`/proc/${member}/task/${task}/schedstat`, 'utf8').split(' ')[0]);
          const key = `${member}/${task}`;
          if (!first.has(key)) first.set(key, initial ? ns : 0);
          last.set(key, { own: member === pid, ns });
        } catch {}  // ended meanwhile
      }
    }
  };
  read(true);
  const timer = setInterval(() => read(false), 250);
  return {
    stop() {
      clearInterval(timer);
      read(false);
      const used = { own: 0, web: 0 };
      for (const [key, { own, ns }] of last) used[own ? 'own' : 'web'] += (ns - first.get(key)) / 1e9;
      return { ...used, total: used.own + used.web };
    },
  };
}

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

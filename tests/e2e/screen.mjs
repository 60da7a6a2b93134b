// The X screen as the user and the streaming software see it: windows found by
// title, where they are, and pictures of the whole screen.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { dirname, join } from 'node:path';

import { readPng } from '../support/png.mjs';
import { eventually, program } from './harness.mjs';

const screenshotTool = join(dirname(program), 'quavely-screenshot');

export function xtool(desktop, command, args) {
  return execFileSync(command, args, { env: desktop.env, encoding: 'utf8' });
}

// The X window of the visible top-level titled `title`, and where it is on the screen.
export function windowOf(desktop, title) {
  const ids = xtool(desktop, 'xdotool', ['search', '--onlyvisible', '--name', `^${title}$`]).trim().split('\n');
  assert.equal(ids.length, 1, `one window titled ${title}`);
  return Number(ids[0]);
}

export function rectOf(desktop, id) {
  const info = xtool(desktop, 'xwininfo', ['-id', String(id)]);
  const field = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)[1]);
  return { x: field('Absolute upper-left X'), y: field('Absolute upper-left Y'), width: field('Width'), height: field('Height') };
}

// The window titled `title` once it is shown.
export function windowAppears(desktop, title) {
  return eventually(() => {
    try {
      return windowOf(desktop, title);
    } catch {
      return null;
    }
  }, { timeoutMs: 20000 });
}

// The screen now, or (`drawn`) once it has held still: animations, late paints done.
export function shoot(desktop, name, { drawn = true } = {}) {
  const file = join(desktop.home, `${name}.png`);
  xtool(desktop, screenshotTool, [...(drawn ? ['--drawn', '30'] : []), file]);
  return readPng(file);
}

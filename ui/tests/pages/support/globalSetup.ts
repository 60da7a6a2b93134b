// Builds the pages once per run, as the program would embed them, unless
// QUAVELY_UI_DIST names a build to test instead.

import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

import type { TestProject } from 'vitest/node';

function build(root: string, outDir: string): Promise<void> {
  return new Promise((done, fail) => {
    execFile(
      'npm',
      ['run', 'build', '--', '--outDir', outDir, '--emptyOutDir'],
      { cwd: root, maxBuffer: 64 * 1024 * 1024 },
      (error, stdout, stderr) => {
        if (error === null) done();
        else fail(new Error(`building the pages failed (${error.message.split('\n')[0]}):\n${stdout}\n${stderr}`));
      },
    );
  });
}

function checkBuild(dir: string): void {
  for (const file of ['index.html', 'assets/bridge.js']) {
    if (!existsSync(join(dir, file))) throw new Error(`${dir} is not a build of the pages: ${file} is missing`);
  }
}

export default async function setup(project: TestProject): Promise<(() => Promise<void>) | void> {
  const given = process.env.QUAVELY_UI_DIST;
  if (given !== undefined && given !== '') {
    const dir = resolve(given);
    checkBuild(dir);
    project.provide('quavelyUiDist', dir);
    return;
  }
  const dir = await mkdtemp(join(tmpdir(), 'quavely-pages-'));
  try {
    await build(project.config.root, dir);
    checkBuild(dir);
  } catch (err) {
    await rm(dir, { recursive: true, force: true });
    throw err;
  }
  project.provide('quavelyUiDist', dir);
  return () => rm(dir, { recursive: true, force: true });
}

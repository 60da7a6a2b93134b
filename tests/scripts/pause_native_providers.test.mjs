import { test } from 'node:test';
import assert from 'node:assert/strict';

import { runScript, scriptText, systemEvents } from './jxa.mjs';

const script = scriptText('pause_native_providers.js');

const player = (fails = false) => (record) => ({
  pause: () => {
    record('pause()');
    if (fails) throw new Error('not ready');
  },
});

const paused = (calls) => calls.filter((c) => c.endsWith('.pause()'));

test('pauses the running native players in the order System Events lists them', () => {
  const cases = [
    { processes: ['Finder', 'Dock'], paused: [] },
    { processes: ['Spotify Helper', 'Music Helper', 'spotify'], paused: [] },
    { processes: ['Finder', 'Spotify', 'Music'], paused: ['Spotify.pause()', 'Music.pause()'] },
    { processes: ['Music', 'Finder', 'Spotify'], paused: ['Music.pause()', 'Spotify.pause()'] },
  ];
  for (const c of cases) {
    const { calls } = runScript(script, {
      applications: { 'System Events': systemEvents(c.processes), Spotify: player(), Music: player() },
    });
    assert.deepEqual(paused(calls), c.paused, c.processes.join());
  }
});

test('the first failing call ends the script', () => {
  const calls = [];
  assert.throws(() =>
    runScript(script, {
      calls,
      applications: { 'System Events': systemEvents(['Spotify', 'Music']), Spotify: player(true), Music: player() },
    }),
  );
  assert.deepEqual(paused(calls), ['Spotify.pause()']);
});

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { reader, runScript, scriptText, systemEvents } from './jxa.mjs';

const request = '{"param_type":"currentTrack"}';

function spotify({ track, state = 'playing', position = 0 }) {
  return (record) => ({
    currentTrack: () => {
      record('currentTrack()');
      if (track === null) return null;
      return {
        name: reader(track.name),
        artist: reader(track.artist),
        artworkUrl: reader(track.artworkUrl),
        duration: reader(track.duration),
      };
    },
    playerState: () => state,
    playerPosition: () => position,
  });
}

function music({ record: properties, state = 'playing', position = 0 }) {
  return (record) => ({
    currentTrack: () => ({
      properties: () => {
        record('properties()');
        if (properties instanceof Error) throw properties;
        return properties;
      },
    }),
    playerState: () => state,
    playerPosition: () => position,
  });
}

describe('the Spotify player script', () => {
  const script = scriptText('spotify_provider.js');
  const run = (processes, player, argv = [request]) =>
    runScript(script, {
      argv,
      applications: { 'System Events': systemEvents(processes), Spotify: player },
    });

  test('answers three empty texts and asks Spotify nothing while it is not running', () => {
    for (const processes of [[], ['Finder', 'Spotify Helper', 'spotify']]) {
      const { result, calls } = run(processes, spotify({ track: null }));
      assert.equal(result, '{"name":"","artist":"","artwork":""}');
      assert.ok(!calls.includes('Application(Spotify)'));
    }
  });

  test('reports the track with its duration in seconds, keys in order', () => {
    const cases = [
      {
        player: { track: { name: 'S', artist: 'A', artworkUrl: 'https://i/c.jpg', duration: 215000 }, position: 12.5 },
        text: '{"name":"S","artist":"A","artwork":"https://i/c.jpg","isPlaying":true,"position":12.5,"duration":215}',
      },
      {
        player: { track: { name: 'S', artist: 'A', artworkUrl: null, duration: 1500 }, state: 'paused', position: null },
        text: '{"name":"S","artist":"A","artwork":"","isPlaying":false,"position":0,"duration":1.5}',
      },
      {
        player: { track: null, state: 'stopped', position: null },
        text: '{"name":"","artist":"","artwork":"","isPlaying":false,"position":0,"duration":0}',
      },
      {
        player: { track: { name: new Error('gone'), artist: new Error('gone'), artworkUrl: new Error('gone'), duration: new Error('gone') } },
        text: '{"name":"","artist":"","artwork":"","isPlaying":true,"position":0,"duration":0}',
      },
    ];
    for (const c of cases) {
      assert.equal(run(['Finder', 'Spotify'], spotify(c.player)).result, c.text);
    }
  });

  test('answers only the current-track request', () => {
    const player = spotify({ track: { name: 'S', artist: 'A', artworkUrl: '', duration: 1 } });
    for (const argv of [['{"param_type":"other"}'], ['not json'], [], ['null'], ['{"id":"5"}']]) {
      const { result, calls } = run(['Spotify'], player, argv);
      assert.equal(result, undefined, JSON.stringify(argv));
      assert.deepEqual(calls, []);
    }
    const withId = run(['Spotify'], player, ['{"id":"5","param_type":"currentTrack","query":"x"}']);
    assert.equal(JSON.parse(withId.result).name, 'S');
  });
});

describe('the Music player script', () => {
  const script = scriptText('music_provider.js');
  const run = (processes, player) =>
    runScript(script, { argv: [request], applications: { 'System Events': systemEvents(processes), Music: player } });

  test('answers three empty texts while Music is not running', () => {
    assert.equal(run(['Spotify', 'Musicbox'], music({ record: {} })).result, '{"name":"","artist":"","artwork":""}');
  });

  test('reads one record, gives no cover and keeps the duration in seconds', () => {
    const cases = [
      {
        player: { record: { name: 'M', artist: 'B', duration: 241.5, album: 'X' }, position: 3 },
        text: '{"name":"M","artist":"B","artwork":"","isPlaying":true,"position":3,"duration":241.5}',
      },
      {
        player: { record: {}, state: 'paused', position: null },
        text: '{"name":"","artist":"","artwork":"","isPlaying":false,"position":0,"duration":0}',
      },
      {
        player: { record: new Error('no current track'), state: 'stopped', position: 0 },
        text: '{"name":"","artist":"","artwork":"","isPlaying":false,"position":0,"duration":0}',
      },
    ];
    for (const c of cases) {
      const { result, calls } = run(['Music'], music(c.player));
      assert.equal(result, c.text);
      assert.equal(calls.filter((call) => call === 'Music.properties()').length, 1);
    }
  });
});

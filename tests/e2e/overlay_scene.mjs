// The widget's scene for the overlay test and the CPU benchmark: stores that
// apply the fixture theme, the fake account service that serves it, the
// stand-in `osascript` playing a Spotify track and a simulated player whose
// noise keeps the spectrum moving.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { AccountService } from '../support/account_service.mjs';
import { installStandin, setStandinRules, simulateSpotify, standinCalls } from './harness.mjs';

export const themeView = readFileSync(new URL('./fixtures/theme.html', import.meta.url), 'utf8');
export const playScript = "Application('Spotify').play()";
const spotifyScript = readFileSync(new URL('../../scripts/spotify_provider.js', import.meta.url), 'utf8');
const cover = `data:image/svg+xml,${encodeURIComponent(
  "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 2 2'><rect width='2' height='2' fill='#0d9488'/>"
  + "<circle cx='1' cy='1' r='.6' fill='#f59e0b'/></svg>")}`;
export const track = { name: 'Night Drive', artist: 'The Band', artwork: cover, position: 12.5, duration: 215 };

const writeJson = (path, value) => writeFileSync(path, JSON.stringify(value));

// Spotify reports the track playing or paused, or (`isPlaying` null) prints
// what the provider script prints while Spotify is not running; its play
// script succeeds.
function rules(isPlaying) {
  const state = isPlaying === null ? { name: '', artist: '', artwork: '' } : { ...track, isPlaying };
  return [
    { program: 'osascript', script: spotifyScript, replies: [{ stdout: `${JSON.stringify(state)}\n` }] },
    { program: 'osascript', script: playScript, replies: [{}] },
  ];
}

// Prepares `desktop` before the program starts; the caller closes `service`.
export async function setUpOverlay(desktop) {
  const service = await AccountService.start();
  service.route('GET', '/api/theme/neon', {
    body: {
      data: {
        id: 'theme-1', slug: 'neon', name: 'Neon', is_new: false,
        variants: [{ id: 'variant-1', slug: 'night', name: 'Night', view: themeView, css_variables: {} }],
      },
    },
  });

  mkdirSync(desktop.dataDir, { recursive: true });
  // The catalogue was checked just now: no request and no bell over the theme.
  writeJson(join(desktop.dataDir, 'settings.json'), {
    'share-listening': false,
    'theme-catalog-last-fetch': '2025-01-01T00:00:00.000Z',
    'theme-catalog-checked-at': new Date().toISOString(),
  });
  writeJson(join(desktop.dataDir, 'provider.json'), { provider: 'Spotify' });
  // An older copy of the view: the widget shows the one the service gives.
  writeJson(join(desktop.dataDir, 'theme.json'), {
    theme_data: { themeSlug: 'neon', themeVariantId: 'variant-1', view: '<div id="container">an older view</div>' },
  });

  installStandin(desktop, rules(true));
  desktop.env.QUAVELY_API_HOST = service.url;
  simulateSpotify(desktop, { waveform: 'noise', amplitude: 0.5, seed: 7 });

  return {
    service,
    // From the next polling cycle on, Spotify reports the track playing or paused.
    setPlaying: (isPlaying) => setStandinRules(desktop, rules(isPlaying)),
    // From the next polling cycle on, Spotify is not running. `env` is the
    // desktop's environment for a program started now: no Spotify in its audio system.
    setAbsent: () => {
      setStandinRules(desktop, rules(null));
      const audio = JSON.parse(desktop.env.QUAVELY_SIMULATED_AUDIO);
      return { ...desktop.env, QUAVELY_SIMULATED_AUDIO: JSON.stringify({ ...audio, applications: [] }) };
    },
    // The stand-in's calls, one object each, oldest first.
    calls: () => standinCalls(desktop),
  };
}

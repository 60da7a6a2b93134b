import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { barrier, withFakeShell } from '../../tests/support/withFakeShell';
import { seedStores, storeWrites } from '../../tests/support/stores';
import { createThemeViewDriver, type ThemeViewDriver } from './driver';
import { ManualFrames } from '../../tests/support/frames';
import { trackEvent as track } from '../../tests/support/tracks';

const fake = withFakeShell();

const VIEW = `
  <div id="container">
    <img id="cover" src="https://img.example/theme.png">
    <div id="footer"><div id="track"><span id="song">Sample title</span></div><span id="artist">Sample artist</span></div>
    <button id="prev"></button><button id="play"></button><button id="pause"></button><button id="next"></button>
    <div id="visualizer"></div>
  </div>`;

let frames: ManualFrames;
let driver: ThemeViewDriver;
let unmount: (() => void) | undefined;
let playStates: boolean[];

const el = (id: string) => document.getElementById(id)!;


/** Lets every queued capture evaluation and bridge call finish. */
async function settle(): Promise<void> {
  await driver.syncAudioCapture();
  await barrier();
}

beforeEach(() => {
  document.body.innerHTML = VIEW;
  frames = new ManualFrames();
  playStates = [];
  driver = createThemeViewDriver({ frames, now: frames.now, onPlayState: (p) => playStates.push(p) });
  fake().core.reply('start_audio_capture', { value: 'synthetic' }).reply('stop_audio_capture', { value: null });
});

afterEach(() => {
  unmount?.();
  unmount = undefined;
  document.body.innerHTML = '';
  vi.restoreAllMocks();
});

describe('track event fill', () => {
  beforeEach(() => {
    seedStores(fake().core);
    unmount = driver.mountView();
  });

  it('writes title, artist (cut at the em dash), cover and the play state; empty fields keep what is shown', async () => {
    driver.fillTrack(track({ artist: 'Nova Lyre \u2014 Blue Hour Records', thumbnail: 'https://img.example/a.jpg' }));
    expect([el('song').textContent, el('artist').textContent, el('cover').getAttribute('src')]).toEqual([
      'Blue Hour',
      'Nova Lyre',
      'https://img.example/a.jpg',
    ]);
    expect([el('play').style.display, el('pause').style.display]).toEqual(['none', 'inline']);

    driver.fillTrack(track({ title: '', artist: '', thumbnail: '', is_playing: false }));
    expect([el('song').textContent, el('artist').textContent, el('cover').getAttribute('src')]).toEqual([
      'Blue Hour',
      'Nova Lyre',
      'https://img.example/a.jpg',
    ]);
    expect([el('play').style.display, el('pause').style.display]).toEqual(['inline', 'none']);
    expect(playStates).toEqual([true, false]);
    await settle();
  });

  it('writes texts as text, never as markup', () => {
    driver.fillTrack(track({ title: '<img src=x onerror="window.ran=1">' }));
    expect(el('song').children).toHaveLength(0);
    expect(el('song').textContent).toBe('<img src=x onerror="window.ran=1">');
  });

  it('ignores an event without a payload', () => {
    driver.fillTrack(null);
    expect(el('song').textContent).toBe('Sample title');
    expect(playStates).toEqual([]);
  });

  it('loads a new cover once and lays it out afresh when it has loaded', async () => {
    const changes: string[] = [];
    new MutationObserver((records) => {
      for (const r of records) changes.push(`${r.attributeName}=${(r.target as Element).getAttribute(r.attributeName!)}`);
    }).observe(el('cover'), { attributes: true });

    driver.fillTrack(track({ thumbnail: 'data:image/jpg;base64,AAAA' }));
    driver.fillTrack(track({ thumbnail: 'data:image/jpg;base64,AAAA' }));
    driver.fillTrack(track({ thumbnail: 'data:image/jpg;base64,AAAA' }));
    await Promise.resolve();
    expect(changes).toEqual(['src=data:image/jpg;base64,AAAA']);

    const height = vi.spyOn(el('cover'), 'offsetHeight', 'get');
    el('cover').dispatchEvent(new Event('load'));
    el('cover').dispatchEvent(new Event('load'));
    expect(height).toHaveBeenCalledTimes(1);
    expect(el('cover').style.display).toBe('');
    await settle();
  });
});

describe('playback buttons of the view', () => {
  it.each([
    ['prev', 'previous_music', 'previous', {}, 'Spotify'],
    ['next', 'next_music', 'next', { provider: 'Apple' }, 'Apple'],
    ['play', 'play_music', 'play', { provider: 'Other', 'selected-source': 'com.google.Chrome' }, 'com.google.Chrome'],
    ['pause', 'pause_music', 'pause', { provider: 'Other' }, 'Other'],
  ])('%s calls %s and records the "%s" event with the target', async (id, cmd, action, stored, provider) => {
    seedStores(fake().core, { provider: stored });
    fake().core.reply(cmd, { value: null });
    const send = vi.fn();
    window.quavelyAnalytics = send;
    unmount = driver.mountView();
    el(id).click();
    await vi.waitFor(() => expect(fake().core.callsTo(cmd)).toEqual([{ provider }]));
    expect(send).toHaveBeenCalledWith('controls', { props: { action, provider } });
    delete window.quavelyAnalytics;
  });

  it('are read again at each press and unbound with their view', async () => {
    seedStores(fake().core, { provider: { provider: 'Spotify' } });
    fake().core.reply('play_music', { error: 'player gone' });
    unmount = driver.mountView();
    fake().core.storeSet('provider.json', 'provider', 'Apple');
    el('play').click();
    await vi.waitFor(() => expect(fake().core.callsTo('play_music')).toEqual([{ provider: 'Apple' }]));
    unmount!();
    el('play').click();
    await barrier();
    await barrier();
    expect(fake().core.callsTo('play_music')).toHaveLength(1);
  });
});

describe('capture through the core', () => {
  const starts = () => fake().core.callsTo('start_audio_capture');

  it('starts while a view with a visualizer plays, and stops on pause, on hiding it and when the page goes', async () => {
    seedStores(fake().core, { provider: { provider: 'Apple' } });
    const release = await driver.startIntake();
    unmount = driver.mountView();
    driver.fillTrack(track());
    await settle();
    expect(starts()).toEqual([{ provider: 'Apple' }]);

    driver.fillTrack(track({ is_playing: false }));
    await settle();
    expect(fake().core.callsTo('stop_audio_capture')).toHaveLength(1);

    driver.fillTrack(track());
    await settle();
    fake().core.storeSet('settings.json', 'hide-visualizer', true);
    await barrier();
    await settle();
    expect(fake().core.callsTo('stop_audio_capture')).toHaveLength(2);

    fake().core.storeSet('settings.json', 'hide-visualizer', false);
    await barrier();
    await settle();
    expect(starts()).toHaveLength(3);

    await driver.release();
    expect(fake().core.callsTo('stop_audio_capture')).toHaveLength(3);
    release();
  });

  it('never starts for a view without a visualizer', async () => {
    seedStores(fake().core);
    document.body.innerHTML = '<span id="song"></span>';
    unmount = driver.mountView();
    driver.fillTrack(track());
    await settle();
    expect(starts()).toEqual([]);
  });

  it.each([
    ['tap', false],
    ['denied', true],
  ])('stores audio-capture-denied after the reply %j', async (reply, denied) => {
    seedStores(fake().core);
    fake().core.reply('start_audio_capture', { value: reply });
    unmount = driver.mountView();
    driver.fillTrack(track());
    await settle();
    expect(fake().core.store('settings.json').data.get('audio-capture-denied')).toBe(denied);
    expect(storeWrites(fake().core)).toEqual(['store|set audio-capture-denied', 'store|save']);
  });
});

describe('intake', () => {
  it('reads the display settings, follows their boolean changes and ignores others', async () => {
    seedStores(fake().core, { settings: { 'hide-progress-bar': true, 'hide-visualizer': 1 } });
    const release = await driver.startIntake();
    expect([driver.state.barHidden, driver.state.timeHidden, driver.state.visualizerHidden]).toEqual([true, false, true]);

    fake().core.storeSet('settings.json', 'hide-progress-time', true);
    fake().core.storeSet('settings.json', 'hide-progress-bar', 'no');
    fake().core.storeSet('settings.json', 'hide-visualizer', false);
    await barrier();
    expect([driver.state.barHidden, driver.state.timeHidden, driver.state.visualizerHidden]).toEqual([true, true, false]);

    release();
    fake().core.storeSet('settings.json', 'hide-progress-bar', false);
    await barrier();
    expect(driver.state.barHidden).toBe(true);
  });

  it('reaches a visualizer loop asleep over resting bars when hide-visualizer changes', async () => {
    seedStores(fake().core);
    const release = await driver.startIntake();
    unmount = driver.mountView();
    frames.frames(2);
    fake().core.storeSet('settings.json', 'hide-visualizer', true);
    await barrier();
    frames.frame();
    expect(el('visualizer').style.display).toBe('none');
    fake().core.storeSet('settings.json', 'hide-visualizer', false);
    await barrier();
    frames.frame();
    expect(el('visualizer').style.display).toBe('');
    release();
  });

  it('reaches a progress loop asleep over a paused track when the bar or the times are hidden or shown', async () => {
    document.body.innerHTML =
      '<div id="progress-bar"></div><span id="progress-position"></span><span id="progress-duration"></span>';
    seedStores(fake().core);
    const release = await driver.startIntake();
    unmount = driver.mountView();
    driver.fillTrack(track({ is_playing: false }));
    frames.frames(2);
    expect(frames.requested).toBe(0);
    fake().core.storeSet('settings.json', 'hide-progress-time', true);
    await barrier();
    frames.frame();
    expect(el('progress-position').style.display).toBe('none');
    fake().core.storeSet('settings.json', 'hide-progress-bar', true);
    await barrier();
    frames.frame();
    expect(el('progress-bar').style.display).toBe('none');
    expect(frames.requested).toBe(0);
    release();
  });

  it('takes the spectrum and stores a boolean silence report as audio-capture-denied', async () => {
    seedStores(fake().core);
    const release = await driver.startIntake();
    frames.advance(1000);
    fake().core.emit('audioSpectrum', [255, 0, 51]);
    fake().core.emit('audioCaptureSilent', 'yes');
    fake().core.emit('audioCaptureSilent', true);
    await vi.waitFor(() => expect(fake().core.store('settings.json').data.get('audio-capture-denied')).toBe(true));
    expect(driver.state.spectrum).toEqual({ levels: [1, 0, 0.2], updatedAt: 1000 });
    expect(storeWrites(fake().core)).toEqual(['store|set audio-capture-denied', 'store|save']);
    release();
  });
});

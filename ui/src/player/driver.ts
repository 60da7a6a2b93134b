import type { InjectionKey } from 'vue';

import { command, listen, type Store, type UnlistenFn } from '../bridge';
import {
  getHideProgressBar,
  getHideProgressTime,
  getHideVisualizer,
  getSettingsStore,
  setAudioCaptureDenied,
} from '../services/settings';
import { createCaptureQueue, type CaptureDeps, type CaptureQueue } from './capture';
import { animationFrames, FrameLoop, monotonicClock, type Clock, type FrameScheduler, type Step } from './frames';
import { bindViewButtons } from './playback';
import { progressStep } from './progressLoop';
import { Releases } from './releases';
import { initialState, type DriverState } from './state';
import { readSourceSelector } from './targets';
import { titleElements, titleScrollStep } from './titleScroll';
import { sameTrack, takeProgress, toTrackEvent, writeTrack, type TrackEvent } from './trackFill';
import { visualizerStep } from './visualizerLoop';

export interface DriverOptions {
  frames?: FrameScheduler;
  now?: Clock;
  /** Told `is_playing` of every track event (the control bar's play state). */
  onPlayState?: (playing: boolean) => void;
  /** Replaces the core calls of the capture evaluations. */
  capture?: Partial<Pick<CaptureDeps, 'start' | 'stop' | 'readSelector' | 'setDenied'>>;
}

/** What one overlay page shares between its listeners and the view on show. */
export interface ThemeViewDriver {
  readonly state: DriverState;
  readonly capture: CaptureQueue;
  /** Queues one capture evaluation. */
  syncAudioCapture(): Promise<void>;
  /** A `listenMusic` payload. */
  fillTrack(payload: unknown): void;
  /** An `audioSpectrum` payload. */
  takeSpectrum(payload: unknown): void;
  /** An `audioCaptureSilent` payload. */
  takeSilence(payload: unknown): Promise<void>;
  /** Reads and follows the display settings and listens to the spectrum events; resolves with their release. */
  startIntake(): Promise<UnlistenFn>;
  /** Brings the view now in the document to life; the returned function ends that. */
  mountView(): () => void;
  /** The page goes: no view any more, so capture stops. */
  release(): Promise<void>;
}

export const themeViewDriverKey: InjectionKey<ThemeViewDriver> = Symbol('themeViewDriver');

/**
 * Calls `wake` when the title or its box may have changed width (a resize, a
 * font loaded); the returned function stops that. Null where the engine cannot
 * tell: the title loop then looks at every frame.
 */
function watchTitle(wake: () => void): (() => void) | null {
  const elements = titleElements();
  if (elements === null || typeof ResizeObserver === 'undefined') return null;
  const resizes = new ResizeObserver(wake);
  resizes.observe(elements.song);
  if (elements.box !== null) resizes.observe(elements.box);
  const fonts = document.fonts as FontFaceSet | undefined;
  fonts?.addEventListener('loadingdone', wake);
  return () => {
    resizes.disconnect();
    fonts?.removeEventListener('loadingdone', wake);
  };
}

export function createThemeViewDriver(options: DriverOptions = {}): ThemeViewDriver {
  const frames = options.frames ?? animationFrames;
  const now = options.now ?? monotonicClock;
  const state = initialState();
  const loops = { title: new FrameLoop(frames), progress: new FrameLoop(frames), visualizer: new FrameLoop(frames) };

  const capture = createCaptureQueue({
    wanted: () => state.visualizerPresent && !state.visualizerHidden && state.playing,
    readSelector: readSourceSelector,
    start: (provider) => command('start_audio_capture', { provider }),
    stop: async () => {
      await command('stop_audio_capture');
    },
    setDenied: setAudioCaptureDenied,
    clearSpectrum: () => {
      state.spectrum = { levels: [], updatedAt: 0 };
      loops.visualizer.wake();
    },
    ...options.capture,
  });
  const syncAudioCapture = () => capture.sync();

  function startLoop(loop: FrameLoop, step: Step | null): () => void {
    // A view without the loop's element runs none, not the one of the view before.
    if (step === null) {
      loop.stop();
      return () => {};
    }
    return loop.start(step);
  }

  // A notification that is not a boolean is ignored.
  function follow(store: Store, key: string, apply: (value: boolean) => void): Promise<UnlistenFn> {
    return store.onKeyChange(key, (value) => {
      if (typeof value === 'boolean') apply(value);
    });
  }

  let lastTrack: TrackEvent | null = null;

  function fillTrack(payload: unknown): void {
    const track = toTrackEvent(payload);
    if (track === null) return;
    takeProgress(state, track, now);
    state.playing = track.is_playing;
    void syncAudioCapture();
    options.onPlayState?.(track.is_playing);
    writeTrack(track);
    // A new position or play state, a new title: the loops that sleep over still ones look again.
    // The same event again (a paused track reported each cycle) gives them nothing new to draw.
    // Kept without its cover: a megabyte held from one event to the next outlives the
    // engine's young collections, and every event of the evening would leave one
    // behind (see useListeningShare). `sameTrack` does not look at the cover.
    const seen: TrackEvent = { ...track, thumbnail: '' };
    if (lastTrack === null || !sameTrack(lastTrack, seen)) {
      loops.progress.wake();
      loops.title.wake();
    }
    lastTrack = seen;
  }

  function setProgressDisplay(apply: () => void): void {
    apply();
    loops.progress.wake();
  }

  // Thirty frames a second: the levels of the frame before are overwritten, not reallocated.
  function takeSpectrum(payload: unknown): void {
    if (!Array.isArray(payload)) return;
    const spectrum = state.spectrum;
    const levels = spectrum.levels.length === payload.length ? spectrum.levels : new Array<number>(payload.length);
    for (let i = 0; i < payload.length; i++) {
      const v: unknown = payload[i];
      levels[i] = typeof v === 'number' ? v / 255 : 0;
    }
    spectrum.levels = levels;
    spectrum.updatedAt = now();
    loops.visualizer.wake();
  }

  // The visualizer loop sleeps while its bars rest; showing or hiding must reach it.
  function setVisualizerHidden(hidden: boolean): void {
    state.visualizerHidden = hidden;
    loops.visualizer.wake();
  }

  async function takeSilence(payload: unknown): Promise<void> {
    if (typeof payload !== 'boolean') return;
    try {
      await setAudioCaptureDenied(payload);
    } catch (err) {
      console.error('Failed to store the audio capture state:', err);
    }
  }

  return {
    state,
    capture,
    syncAudioCapture,
    fillTrack,
    takeSpectrum,
    takeSilence,

    async startIntake() {
      const releases = new Releases();
      try {
        const store = await getSettingsStore();
        releases.add(
          await follow(store, 'hide-progress-bar', (v) => setProgressDisplay(() => (state.barHidden = v))),
        );
        const barHidden = await getHideProgressBar();
        setProgressDisplay(() => (state.barHidden = barHidden));
        releases.add(
          await follow(store, 'hide-progress-time', (v) => setProgressDisplay(() => (state.timeHidden = v))),
        );
        const timeHidden = await getHideProgressTime();
        setProgressDisplay(() => (state.timeHidden = timeHidden));
        releases.add(await listen('audioSpectrum', (e) => takeSpectrum(e.payload)));
        releases.add(await listen('audioCaptureSilent', (e) => void takeSilence(e.payload)));
        releases.add(
          await follow(store, 'hide-visualizer', (v) => {
            setVisualizerHidden(v);
            void syncAudioCapture();
          }),
        );
        setVisualizerHidden(await getHideVisualizer());
        void syncAudioCapture();
      } catch (err) {
        releases.release();
        throw err;
      }
      return () => releases.release();
    },

    mountView() {
      lastTrack = null;  // a new view: the next event wakes its loops whatever it holds
      const unbind = bindViewButtons();
      // In this order every frame: the title loop reads the layout the last
      // frame left before the other two write, so no frame forces a layout.
      const unwatch = watchTitle(() => loops.title.wake());
      const stops = [
        unwatch ?? (() => {}),
        startLoop(loops.title, titleScrollStep(now, unwatch !== null)),
        startLoop(loops.progress, progressStep(state, now)),
        startLoop(loops.visualizer, visualizerStep(state, now)),
      ];
      state.visualizerPresent = document.getElementById('visualizer') !== null;
      void syncAudioCapture();
      return () => {
        unbind();
        for (const stop of stops) stop();
      };
    },

    release() {
      state.visualizerPresent = false;
      return syncAudioCapture();
    },
  };
}

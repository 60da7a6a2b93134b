// What the page's listeners and the current view share. Plain data, not
// reactive: the frame loops read it on every frame.

export interface ProgressState {
  /** Seconds. */
  position: number;
  /** Seconds, above 0. */
  duration: number;
  isPlaying: boolean;
  /** Monotonic milliseconds when the track event arrived. */
  updatedAt: number;
}

export interface SpectrumState {
  /** 0 to 1, lowest band first. */
  levels: number[];
  /** Monotonic milliseconds of the last frame. */
  updatedAt: number;
}

export interface DriverState {
  progress: ProgressState | null;
  spectrum: SpectrumState;
  barHidden: boolean;
  timeHidden: boolean;
  visualizerHidden: boolean;
  visualizerPresent: boolean;
  playing: boolean;
}

export function initialState(): DriverState {
  return {
    progress: null,
    spectrum: { levels: [], updatedAt: 0 },
    barHidden: false,
    timeHidden: false,
    visualizerHidden: false,
    visualizerPresent: false,
    playing: false,
  };
}

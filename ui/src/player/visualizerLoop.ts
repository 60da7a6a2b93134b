import type { Clock } from './frames';
import { byId, styleWriter } from './dom';
import { roundToStep } from './format';
import type { DriverState } from './state';

const BAR = 'data-visualizer-bar';
/** How far each bar moves towards its target per frame. */
const SMOOTHING = 0.35;
/** Without a spectrum frame for this long, the bars fall to zero. */
const STALE_MS = 500;
const LEVEL_STEPS = 100;
/** Below this a bar's easing can no longer move its rounded level. */
const AT_REST = 1e-6;

/** The theme's own bars when it has one per level, else as many new empty ones. */
function barsFor(visualizer: HTMLElement, count: number): HTMLElement[] {
  const own = [...visualizer.querySelectorAll<HTMLElement>(`[${BAR}]`)];
  if (own.length === count) return own;
  visualizer.replaceChildren();
  const made: HTMLElement[] = [];
  for (let i = 0; i < count; i++) {
    const span = document.createElement('span');
    span.setAttribute(BAR, '');
    made.push(span);
  }
  visualizer.append(...made);
  return made;
}

/**
 * The spectrum's frame: each bar eases towards its level and is written only
 * when its rounded level changes. Null when the view has no `visualizer`.
 * Answers false once every bar rests at zero with nothing to rise to: the loop
 * then sleeps until a spectrum frame or a display change wakes it.
 */
export function visualizerStep(state: DriverState, now: Clock): (() => boolean) | null {
  const visualizer = byId('visualizer');
  if (visualizer === null) return null;
  const display = styleWriter(visualizer, 'display');
  let bars: HTMLElement[] = [];
  let shown: number[] = [];
  let written: number[] = [];

  return () => {
    display(state.visualizerHidden ? 'none' : '');
    if (state.visualizerHidden) return true;
    const { levels, updatedAt } = state.spectrum;
    const stale = now() - updatedAt > STALE_MS;
    if (levels.length > 0 && levels.length !== bars.length) {
      bars = barsFor(visualizer, levels.length);
      shown = bars.map(() => 0);
      written = bars.map(() => Number.NaN);
    }
    let resting = true;
    for (let i = 0; i < bars.length; i++) {
      const target = stale ? 0 : (levels[i] ?? 0);
      shown[i]! += (target - shown[i]!) * SMOOTHING;
      const level = roundToStep(shown[i]!, LEVEL_STEPS);
      if (level !== written[i]) {
        bars[i]!.style.setProperty('--level', String(level));
        written[i] = level;
      }
      resting &&= target === 0 && level === 0 && shown[i]! < AT_REST;
    }
    return !resting;
  };
}

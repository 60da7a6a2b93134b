import type { Clock } from './frames';
import { byId, styleWriter, type Writer } from './dom';
import { roundToStep, timeText } from './format';
import type { DriverState } from './state';

const PROGRESS_STEPS = 500;

function timeWriter(element: HTMLElement | null): (seconds: number) => void {
  if (element === null) return () => {};
  let last: number | undefined;
  return (seconds) => {
    if (seconds === last) return;
    element.textContent = timeText(seconds);
    last = seconds;
  };
}

/**
 * The progress bar's frame: the position is carried forward from the last
 * track event while playing, so the bar moves smoothly between events.
 * Answers false once nothing it draws can move. Null when the view has no
 * `progress-bar`.
 */
export function progressStep(state: DriverState, now: Clock): (() => boolean) | null {
  const bar = byId('progress-bar');
  if (bar === null) return null;
  const positionEl = byId('progress-position');
  const durationEl = byId('progress-duration');

  const barDisplay = styleWriter(bar, 'display');
  const timeDisplays: Writer[] = [positionEl, durationEl]
    .filter((el): el is HTMLElement => el !== null)
    .map((el) => styleWriter(el, 'display'));
  const writePosition = timeWriter(positionEl);
  const writeDuration = timeWriter(durationEl);
  let lastFraction: number | undefined;

  return () => {
    barDisplay(state.barHidden ? 'none' : '');
    // The times may lie outside the bar: hiding the bar leaves them to their own setting.
    const timeDisplay = state.timeHidden ? 'none' : '';
    for (const write of timeDisplays) write(timeDisplay);

    let fraction = 0;
    let position = 0;
    let duration = 0;
    let moving = false;
    const progress = state.progress;
    if (progress !== null) {
      const elapsed = progress.isPlaying ? (now() - progress.updatedAt) / 1000 : 0;
      const p = Math.min(Math.max(progress.position + elapsed, 0), progress.duration);
      fraction = roundToStep(p / progress.duration, PROGRESS_STEPS);
      position = Math.floor(p);
      duration = Math.floor(progress.duration);
      moving = progress.isPlaying && p < progress.duration;
    }
    if (!state.barHidden && fraction !== lastFraction) {
      bar.style.setProperty('--progress', String(fraction));
      lastFraction = fraction;
    }
    writePosition(position);
    writeDuration(duration);
    // Paused, at the end or without a track, the next frame would write nothing:
    // the loop sleeps until a track event or a display setting wakes it.
    return moving;
  };
}

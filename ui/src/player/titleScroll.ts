import type { Clock } from './frames';
import { byId } from './dom';

/** Pixels per millisecond: 70 px/s to the left. */
const SPEED = 0.07;
/** Room left past either edge before the title comes back round. */
const GAP = 50;

/**
 * The title's frame: a title wider than half its box slides to the left by a
 * composited transform and re-enters from the right; a shorter one is
 * centred. Null when the view has no `song`.
 */
/** The title and the box it scrolls in, or null when the view has no `song`. */
export function titleElements(): { song: HTMLElement; box: HTMLElement | null } | null {
  const song = byId('song');
  if (song === null) return null;
  return { song, box: byId('track') ?? song.parentElement };
}

/**
 * With `sleeps`, a title that fits answers false, and the loop sleeps until its
 * owner wakes it (a new title, a resize, a font loaded); without, it watches
 * every frame.
 */
export function titleScrollStep(now: Clock, sleeps = false): (() => boolean) | null {
  const elements = titleElements();
  if (elements === null) return null;
  const { song, box } = elements;
  const track = byId('track');
  const footer = track === null ? null : byId('footer');

  let offset = 0;
  let previous: number | undefined;
  let scrolling: boolean | undefined;
  let transform = '';

  return () => {
    const textWidth = song.scrollWidth;
    const boxWidth = box?.clientWidth ?? 0;
    const time = now();
    const dt = previous === undefined ? 0 : time - previous;
    previous = time;

    if (boxWidth > 0 && textWidth > boxWidth / 2) {
      offset -= SPEED * dt;
      if (offset < -(textWidth + GAP)) offset = boxWidth + GAP;
      if (scrolling !== true) {
        scrolling = true;
        if (track !== null) {
          footer?.style.setProperty('align-items', 'unset');
          song.style.setProperty('align-items', 'start');
        }
        song.style.setProperty('will-change', 'transform');
      }
      const next = `translate3d(${offset}px, 0, 0)`;
      if (next !== transform) {
        song.style.setProperty('transform', next);
        transform = next;
      }
      return true;
    }
    if (scrolling !== false) {
      scrolling = false;
      transform = '';
      song.removeAttribute('style');
      if (track !== null) {
        footer?.style.setProperty('align-items', 'center');
        song.style.setProperty('align-items', 'center');
      }
    }
    // Asleep, no time passes for the title: it starts moving afresh when woken.
    if (sleeps) previous = undefined;
    return !sleeps;
  };
}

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
export function titleScrollStep(now: Clock): (() => void) | null {
  const song = byId('song');
  if (song === null) return null;
  const track = byId('track');
  const footer = track === null ? null : byId('footer');
  const box = track ?? song.parentElement;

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
      return;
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
  };
}

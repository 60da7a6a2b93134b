import type { EmblaCarouselType } from 'embla-carousel';

/** The carousel moves by at most 30 positions a second. */
export const FRAME_INTERVAL_MS = 1000 / 30;
// Animation frames come a little early or late; one that arrives this much
// before the interval is up still writes.
const FRAME_SLACK_MS = 1000 / 120;
/** A slide this close to its rest takes the rest in its next step. */
const REST_SNAP_DEVICE_PIXELS = 4;

/**
 * Moves the carousel's slides by whole device pixels, at most one position per
 * `interval`. Its slide eases out over many frames of sub-pixel steps; rounded,
 * those frames write the position they already hold and nothing is drawn. Every
 * position written repaints the window (about 10 ms here, whatever the size
 * of the change), so a slide is drawn at 30 frames a second, not at the display's
 * rate; a position held back is written once no newer one has come for an
 * interval, so the slide always comes to rest where the carousel put it.
 * The ease's tail creeps a pixel a frame and overshoots its rest by one before
 * settling: a slide within `REST_SNAP_DEVICE_PIXELS` of its rest is drawn there,
 * which ends it as fast as it was moving and draws the last few frames not at all.
 * Returns what undoes it.
 */
export function snapToDevicePixels(
  api: EmblaCarouselType,
  ratio: () => number = () => window.devicePixelRatio || 1,
  interval: number = FRAME_INTERVAL_MS,
): () => void {
  let restore = () => {};
  let held: ReturnType<typeof setTimeout> | undefined;
  const release = () => {
    if (held !== undefined) clearTimeout(held);
    held = undefined;
  };
  const patch = () => {
    restore();
    const { translate, target: rest, scrollBody } = api.internalEngine();
    const { to, clear } = translate;
    let writtenAt = -Infinity;
    let latest = 0;
    const write = () => {
      held = undefined;
      writtenAt = performance.now();
      to.call(translate, latest);
    };
    translate.to = (target: number) => {
      const r = ratio();
      const restsAt = rest.get();
      const near = Math.abs(restsAt - target) * r <= REST_SNAP_DEVICE_PIXELS;
      latest = Math.round((near ? restsAt : target) * r) / r;
      // Its next step lands on the rest, and the carousel stops asking for frames
      // there instead of easing the last pixel out for half a second more. The next
      // slide the carousel is asked for sets its own pace again.
      if (near) scrollBody.useDuration(0);
      release();
      if (performance.now() - writtenAt >= interval - FRAME_SLACK_MS) write();
      else held = setTimeout(write, interval);
    };
    // A position still held back must not land after the carousel cleared its own.
    translate.clear = () => {
      release();
      clear.call(translate);
    };
    restore = () => {
      release();
      translate.to = to;
      translate.clear = clear;
      restore = () => {};
    };
  };
  patch();
  api.on('reInit', patch);
  return () => {
    api.off('reInit', patch);
    restore();
  };
}

import type { EmblaCarouselType } from 'embla-carousel';

/**
 * Moves the carousel's slides by whole device pixels. Its slide eases out over
 * many frames of sub-pixel steps, and each step repaints two previews; rounded,
 * those frames write the position they already hold and nothing is drawn.
 * Returns what undoes it.
 */
export function snapToDevicePixels(api: EmblaCarouselType, ratio: () => number = () => window.devicePixelRatio || 1): () => void {
  let restore = () => {};
  const patch = () => {
    const translate = api.internalEngine().translate;
    const to = translate.to;
    translate.to = (target: number) => {
      const r = ratio();
      to.call(translate, Math.round(target * r) / r);
    };
    restore = () => {
      translate.to = to;
    };
  };
  patch();
  api.on('reInit', patch);
  return () => {
    api.off('reInit', patch);
    restore();
  };
}

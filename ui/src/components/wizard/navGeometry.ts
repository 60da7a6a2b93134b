// The step track of the wizard's navigation bar, in pixels.

export const DOT_GAP = 16;
export const TRACK_PADDING = 8;
export const DOT_SIZE = 10;
export const FINAL_DOT_SIZE = 18;
export const PILL_WIDTH = 26;
export const FINAL_PILL_WIDTH = 18;

/** The dots' sizes, one per visible step; `finalStep` is 1-based. */
export function dotSizes(total: number, finalStep: number): number[] {
  return Array.from({ length: total }, (_, i) => (i + 1 === finalStep ? FINAL_DOT_SIZE : DOT_SIZE));
}

export function trackWidth(sizes: readonly number[]): number {
  return 2 * TRACK_PADDING + (sizes.length - 1) * DOT_GAP + sizes.reduce((sum, size) => sum + size, 0);
}

/** The centre of each dot from the track's left end. */
export function dotCentres(sizes: readonly number[]): number[] {
  let before = TRACK_PADDING;
  return sizes.map((size) => {
    const centre = before + size / 2;
    before += size + DOT_GAP;
    return centre;
  });
}

export interface PillEdges {
  /** From the track's left end to the pill's left edge. */
  left: number;
  /** From the track's right end to the pill's right edge. */
  right: number;
}

/** The pill standing on dot `index` (0-based); it narrows to the final dot's size there. */
export function pillEdges(sizes: readonly number[], index: number, finalIndex: number): PillEdges {
  const width = index === finalIndex ? FINAL_PILL_WIDTH : PILL_WIDTH;
  const left = dotCentres(sizes)[index] - width / 2;
  return { left, right: trackWidth(sizes) - left - width };
}

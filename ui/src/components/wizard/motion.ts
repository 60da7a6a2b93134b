// The pill's two-edge motion: each edge eases on its own, the trailing one a little later.

export const EDGE_DURATION_MS = 350;
export const TRAILING_EDGE_LAG_MS = 120;

/** The timing function of CSS `cubic-bezier(x1, y1, x2, y2)`. */
export function cubicBezier(x1: number, y1: number, x2: number, y2: number): (t: number) => number {
  const at = (a: number, b: number, s: number) => 3 * a * s * (1 - s) ** 2 + 3 * b * s * s * (1 - s) + s ** 3;
  const slope = (a: number, b: number, s: number) => 3 * a * (1 - s) ** 2 + 6 * (b - a) * s * (1 - s) + 3 * (1 - b) * s * s;
  return (t) => {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    // Newton's method on x(s) = t, then bisection where the slope is too flat.
    let s = t;
    for (let i = 0; i < 8; i += 1) {
      const d = slope(x1, x2, s);
      if (Math.abs(d) < 1e-6) break;
      s -= (at(x1, x2, s) - t) / d;
    }
    if (Math.abs(at(x1, x2, s) - t) > 1e-5 || s < 0 || s > 1) {
      let lo = 0;
      let hi = 1;
      s = t;
      for (let i = 0; i < 40; i += 1) {
        if (at(x1, x2, s) < t) lo = s;
        else hi = s;
        s = (lo + hi) / 2;
      }
    }
    return at(y1, y2, s);
  };
}

export const edgeEasing = cubicBezier(0.65, 0, 0.35, 1);

export interface EdgeDelays {
  left: number;
  right: number;
}

/** Forward, the right edge leads and the left follows; backward the other way round. */
export function edgeDelays(forward: boolean): EdgeDelays {
  return forward ? { left: TRAILING_EDGE_LAG_MS, right: 0 } : { left: 0, right: TRAILING_EDGE_LAG_MS };
}

/** An edge going from `from` to `to`, `elapsed` ms after the motion began. */
export function edgeAt(from: number, to: number, elapsed: number, delay: number): number {
  const progress = Math.min(Math.max((elapsed - delay) / EDGE_DURATION_MS, 0), 1);
  return from + (to - from) * edgeEasing(progress);
}

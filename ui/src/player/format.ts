// Texts and numbers the driver writes into a theme view.

/** `value` rounded to the nearest multiple of 1/`steps`, halves upwards. */
export function roundToStep(value: number, steps: number): number {
  return Math.round(value * steps) / steps;
}

/** Elapsed or total time as "m:ss", or "h:mm:ss" from one hour on. */
export function timeText(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const ss = String(s % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${ss}` : `${m}:${ss}`;
}

/** The artist without what follows the first em dash (often an album or label), unless nothing precedes it. */
export function artistText(artist: string): string {
  const dash = artist.indexOf('\u2014');
  if (dash < 0) return artist;
  const name = artist.slice(0, dash).trim();
  return name === '' ? artist : name;
}

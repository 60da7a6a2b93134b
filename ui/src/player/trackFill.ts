import type { Clock } from './frames';
import { byId, setDisplay, setText } from './dom';
import { artistText } from './format';
import type { DriverState } from './state';

/** The `listenMusic` payload. */
export interface TrackEvent {
  title: string;
  artist: string;
  thumbnail: string;
  is_playing: boolean;
  position: number | null;
  duration: number | null;
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function seconds(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

/** The track event in `payload`, or null when there is none. */
export function toTrackEvent(payload: unknown): TrackEvent | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const p = payload as Record<string, unknown>;
  return {
    title: text(p.title),
    artist: text(p.artist),
    thumbnail: text(p.thumbnail),
    is_playing: p.is_playing === true,
    position: seconds(p.position),
    duration: seconds(p.duration),
  };
}

/** Whether two track events say the same in every field but the cover, which no frame loop draws. */
export function sameTrack(a: TrackEvent, b: TrackEvent): boolean {
  return (
    a.title === b.title &&
    a.artist === b.artist &&
    a.is_playing === b.is_playing &&
    a.position === b.position &&
    a.duration === b.duration
  );
}

/**
 * Points `cover` at a new picture. Once it has loaded it is hidden for one
 * forced layout, so the theme lays the new picture out afresh. The same
 * address again loads nothing.
 */
export function replaceCover(address: string): void {
  const cover = byId('cover');
  if (cover === null || cover.getAttribute('src') === address) return;
  // A picture that fails ends the wait too: its listener must not stay for
  // the next picture's load, one more for every broken cover of the evening.
  const settled = new AbortController();
  const { signal } = settled;
  cover.addEventListener(
    'load',
    () => {
      settled.abort();
      cover.style.display = 'none';
      void cover.offsetHeight;
      cover.style.display = '';
    },
    { signal },
  );
  cover.addEventListener('error', () => settled.abort(), { signal });
  cover.setAttribute('src', address);
}

/** Takes the progress from a track event; none without a usable position and duration. */
export function takeProgress(state: DriverState, track: TrackEvent, now: Clock): void {
  const { position, duration } = track;
  state.progress =
    position === null || duration === null || duration <= 0
      ? null
      : { position, duration, isPlaying: track.is_playing, updatedAt: now() };
}

/** Writes the track into the view; an empty title, artist or cover leaves what is shown. */
export function writeTrack(track: TrackEvent): void {
  if (track.title !== '') setText(byId('song'), track.title);
  if (track.artist !== '') setText(byId('artist'), artistText(track.artist));
  if (track.thumbnail !== '') replaceCover(track.thumbnail);
  setDisplay(byId('play'), track.is_playing ? 'none' : 'inline');
  setDisplay(byId('pause'), track.is_playing ? 'inline' : 'none');
}

import type { TrackEvent } from '../../src/player/trackFill';

/** A track event: a playing track 30 s into 200 s, with no cover. */
export function trackEvent(fields: Partial<TrackEvent> = {}): TrackEvent {
  return {
    title: 'Blue Hour',
    artist: 'Nova Lyre',
    thumbnail: '',
    is_playing: true,
    position: 30,
    duration: 200,
    ...fields,
  };
}

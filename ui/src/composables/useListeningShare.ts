import { describeFailure } from '../account/failure';
import { authApi } from '../account/http';
import { accountMayShareNow } from '../account/sharing';
import { loadToken } from '../account/token';
import type { UnlistenFn } from '../bridge';
import { getShareListening, watchShareListening } from '../services/settings';

/** How long a track has to play before it is shared. */
export const SHARE_DELAY_MS = 10_000;

export interface ListenedTrack {
  title: string;
  artist: string;
  thumbnail: string;
  is_playing: boolean;
}

const WEB_ADDRESS = /^https?:\/\//i;

function base64(bytes: Uint8Array): string {
  let binary = '';
  // In slices: one call with every byte as an argument overflows the stack.
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

/**
 * The cover as the account service takes it: a data URL. A picture on the web
 * is downloaded with a plain request, so the account's token never leaves for
 * the picture's host.
 */
export async function coverDataUrl(thumbnail: string): Promise<string> {
  if (!WEB_ADDRESS.test(thumbnail)) return thumbnail;
  const response = await fetch(thumbnail, { credentials: 'omit' });
  if (!response.ok) throw new Error(`the cover could not be downloaded (HTTP ${response.status})`);
  const blob = await response.blob();
  return `data:${blob.type};base64,${base64(new Uint8Array(await blob.arrayBuffer()))}`;
}

async function share(track: ListenedTrack): Promise<void> {
  try {
    if (!(await getShareListening())) return;
    if (!(await loadToken())) return;
    // Asked at each share: whoever holds the token now, verified now, as the streaming page shows it.
    if (!(await accountMayShareNow())) return;
    const cover = await coverDataUrl(track.thumbnail);
    await authApi('/user/listening', {
      method: 'POST',
      body: { song: track.title, artist: track.artist, cover },
    });
  } catch (err) {
    console.error('Failed to share current listening:', describeFailure(err));
  }
}

export interface ListeningShare {
  /** Every track event, before the view shows it. */
  take(track: ListenedTrack): void;
  /** Drops a share still waiting. */
  cancel(): void;
  /**
   * Follows the share setting, so that a share waiting while sharing is off
   * keeps no cover. Until then every waiting share keeps its cover.
   */
  follow(): Promise<UnlistenFn>;
}

/**
 * Shares a track once it has played for 10 s without a pause or another
 * track in between; staying on it shares nothing more.
 */
export function useListeningShare(): ListeningShare {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let waiting: ListenedTrack | undefined;
  let lastKey = '';
  // A cover is a data URL of up to a megabyte. Held for 10 s it outlives the
  // engine's young collections; the engine counts it at a fraction of its size
  // while the cover image shares it, so the full collection that would free
  // it may not come for an hour. Unknown until followed: kept, as before.
  let sharing: boolean | undefined;

  function setSharing(on: boolean): void {
    sharing = on;
    if (!on && waiting !== undefined) waiting.thumbnail = '';
  }

  function cancel(): void {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
    waiting = undefined;
  }

  return {
    cancel,
    take(track) {
      const key = `${track.title}-${track.artist}`;
      if (track.is_playing && key !== lastKey) {
        cancel();
        const pending: ListenedTrack = {
          title: track.title,
          artist: track.artist,
          thumbnail: sharing === false ? '' : track.thumbnail,
          is_playing: true,
        };
        waiting = pending;
        timer = setTimeout(() => {
          timer = undefined;
          waiting = undefined;
          void share(pending);
        }, SHARE_DELAY_MS);
      } else if (!track.is_playing) {
        cancel();
      } else if (waiting !== undefined && sharing !== false && waiting.thumbnail === '') {
        // Sharing was turned on while the track played: its cover comes with this event.
        waiting.thumbnail = track.thumbnail;
      }
      lastKey = key;
    },
    async follow() {
      const unlisten = await watchShareListening(setSharing);
      try {
        setSharing(await getShareListening());
      } catch (err) {
        unlisten();
        throw err;
      }
      return unlisten;
    },
  };
}

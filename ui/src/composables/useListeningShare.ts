import { describeFailure } from '../account/failure';
import { authApi } from '../account/http';
import { accountMayShareNow } from '../account/sharing';
import { loadToken } from '../account/token';
import { getShareListening } from '../services/settings';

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
}

/**
 * Shares a track once it has played for 10 s without a pause or another
 * track in between; staying on it shares nothing more.
 */
export function useListeningShare(): ListeningShare {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let lastKey = '';

  function cancel(): void {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
  }

  return {
    cancel,
    take(track) {
      const key = `${track.title}-${track.artist}`;
      if (track.is_playing && key !== lastKey) {
        cancel();
        const { title, artist, thumbnail } = track;
        timer = setTimeout(() => {
          timer = undefined;
          void share({ title, artist, thumbnail, is_playing: true });
        }, SHARE_DELAY_MS);
      } else if (!track.is_playing) {
        cancel();
      }
      lastKey = key;
    },
  };
}

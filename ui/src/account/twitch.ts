import { computed, onMounted, onUnmounted, ref } from 'vue';

import { listen, opener, type UnlistenFn } from '../bridge';
import { describeFailure } from './failure';
import { authApi } from './http';
import { clearCache, keyedRequest } from './keyedRequest';
import { loadToken, token } from './token';

export type TwitchLinkStatus = 'connected' | 'pending' | 'disconnected' | 'auth_revoked';

export interface TwitchAccount {
  status: TwitchLinkStatus;
  twitch_username: string;
  [field: string]: unknown;
}

export const TWITCH_CACHE_KEY = 'twitch-status';
export const TWITCH_CALLBACK_EVENT = 'twitch-callback';

const request = keyedRequest<TwitchAccount | undefined>(
  TWITCH_CACHE_KEY,
  async (signal) => (await authApi<{ data?: TwitchAccount }>('/app/twitch/status', { signal })).data ?? undefined,
  token,
);

function parseUrl(value: unknown): URL | undefined {
  if (typeof value !== 'string') return undefined;
  try {
    return new URL(value);
  } catch {
    return undefined;
  }
}

const connectLoading = ref(false);
const disconnectLoading = ref(false);

const isNotLinked = computed(() =>
  request.data.value !== undefined ? request.data.value.status === 'auth_revoked' : request.status.value === 'error',
);

const clearTwitchStatusCache = () => clearCache(TWITCH_CACHE_KEY);

/** Reads the token, then always asks the service anew. Never fails. */
async function fetchTwitchStatus(): Promise<void> {
  await loadToken();
  clearTwitchStatusCache();
  await request.ask();
}

async function moveBot(action: 'connect' | 'disconnect'): Promise<void> {
  const name = `${action}Bot`;
  const loading = action === 'connect' ? connectLoading : disconnectLoading;
  loading.value = true;
  try {
    if ((await loadToken()) === undefined) {
      console.warn(`[twitch] ${name}: no token available`);
      return;
    }
    await authApi(`/app/twitch/${action}`, { method: 'POST' });
    const account = request.data.value;
    if (account !== undefined) request.update({ ...account, status: action === 'connect' ? 'connected' : 'disconnected' });
  } catch (err) {
    console.error(`[twitch] ${name} failed:`, describeFailure(err));
    throw err;
  } finally {
    loading.value = false;
  }
}

const connectBot = () => moveBot('connect');
const disconnectBot = () => moveBot('disconnect');

/** The https address at which the user authorises the Twitch link. */
async function getTwitchAuthUrl(): Promise<string> {
  if ((await loadToken()) === undefined) throw new Error('No authentication token available');
  const url = (await authApi<{ url?: unknown } | undefined>('/app/twitch/auth-url'))?.url;
  // The system browser opens whatever it is given: only a web page will do.
  if (typeof url !== 'string' || parseUrl(url)?.protocol !== 'https:') {
    throw new Error('the Twitch authorisation address is not an https URL');
  }
  return url;
}

/** Opens the authorisation page in the system browser. */
async function openTwitchAuth(): Promise<void> {
  await opener.openUrl(await getTwitchAuthUrl());
}

/** The window's Twitch state; in a component, a change of the token asks for the status again. */
export function useTwitch() {
  request.follow();
  return {
    twitchAccount: request.data,
    fetchStatus: request.status,
    isNotLinked,
    connectLoading,
    disconnectLoading,
    fetchTwitchStatus,
    clearTwitchStatusCache,
    connectBot,
    disconnectBot,
    getTwitchAuthUrl,
    openTwitchAuth,
  };
}

/** Whether a `twitch-callback` payload reports a successful link. */
export function isTwitchLinked(payload: unknown): boolean {
  return parseUrl(payload)?.searchParams.get('status') === 'success';
}

/** While the calling component is mounted, reports each Twitch callback as a success or a failure. */
export function useTwitchCallback(onSuccess: () => void, onFailure?: () => void): void {
  let mounted = false;
  let unlisten: UnlistenFn | undefined;
  onMounted(() => {
    mounted = true;
    listen<unknown>(TWITCH_CALLBACK_EVENT, ({ payload }) => {
      if (isTwitchLinked(payload)) onSuccess();
      else onFailure?.();
    }).then(
      (stop) => {
        // Unmounted while the registration ran.
        if (mounted) unlisten = stop;
        else stop();
      },
      (err: unknown) => console.error('[twitch] the callback cannot be listened to:', describeFailure(err)),
    );
  });
  onUnmounted(() => {
    mounted = false;
    unlisten?.();
    unlisten = undefined;
  });
}

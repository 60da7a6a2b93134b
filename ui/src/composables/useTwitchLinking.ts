import { onUnmounted, ref } from 'vue';

import { describeFailure } from '../account/failure';
import { useTwitch, useTwitchCallback } from '../account/twitch';

/** How long the page waits for the browser's round trip to come back. */
export const TWITCH_WAIT_MS = 120_000;

/**
 * Linking a Twitch account through the system browser, for the calling
 * component: "Link" opens the authorisation page and waits for the callback
 * or the end of the wait. Leaving the component ends both.
 */
export function useTwitchLinking() {
  const { openTwitchAuth, fetchTwitchStatus } = useTwitch();
  const linking = ref(false);
  const waiting = ref(false);
  let timer: ReturnType<typeof setTimeout> | undefined;
  let left = false;

  function endWaiting(): void {
    clearTimeout(timer);
    timer = undefined;
    waiting.value = false;
  }

  async function link(): Promise<void> {
    if (linking.value || waiting.value) return;
    linking.value = true;
    try {
      await openTwitchAuth();
      // The page was left while the address was fetched: nobody waits any more.
      if (left) return;
      waiting.value = true;
      timer = setTimeout(endWaiting, TWITCH_WAIT_MS);
    } catch (err) {
      // No address, not a web page, or no browser: nothing to wait for.
      console.error('[twitch] linking did not start:', describeFailure(err));
    } finally {
      linking.value = false;
    }
  }

  useTwitchCallback(() => {
    endWaiting();
    void fetchTwitchStatus();
  }, endWaiting);

  onUnmounted(() => {
    left = true;
    endWaiting();
  });

  return { linking, waiting, link };
}

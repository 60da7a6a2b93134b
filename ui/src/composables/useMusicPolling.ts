import { onUnmounted, ref, type Ref } from 'vue';

import { Releases } from '../player/releases';
import { sourceSelector } from '../player/targets';
import {
  followSession,
  getProvider,
  getProviderStore,
  getSelectedDomain,
  getSelectedSource,
  pollingQueue,
  Provider,
  startMusicPolling,
  stopMusicPolling,
  tryFromString,
} from '../services/provider';

export interface MusicPolling {
  /** The provider text as read at start; undefined until then. */
  startProvider: Ref<string | undefined>;
  /** The provider now, as far as it names one. */
  provider: Ref<Provider | undefined>;
  /** Settles once the start has run and changes are followed; rejects when either failed. */
  ready: Promise<void>;
}

async function startPolling(provider: string): Promise<void> {
  if (provider !== Provider.OTHER) {
    await startMusicPolling(provider);
    return;
  }
  await followSession(sourceSelector(provider, await getSelectedSource(), await getSelectedDomain()));
}

/** The core's now-playing polling, started for the stored provider and restarted at each change of it. */
export function useMusicPolling(): MusicPolling {
  const startProvider = ref<string>();
  const provider = ref<Provider>();
  const releases = new Releases();
  onUnmounted(() => releases.release());

  const restarts = pollingQueue();
  // A failed restart is logged where it failed; the next one runs all the same.
  const queue = (step: () => Promise<void>) => void restarts(step).catch(() => {});

  const ready = (async () => {
    const value = await getProvider();
    startProvider.value = value;
    provider.value = tryFromString(value);
    queue(() => startPolling(value));
    const store = await getProviderStore();
    releases.add(
      await store.onKeyChange('provider', (changed) => {
        provider.value = tryFromString(changed);
        // "Other" is restarted by the source choice itself, once a session is picked.
        if (changed === Provider.OTHER) return;
        queue(async () => {
          await stopMusicPolling();
          await startMusicPolling(typeof changed === 'string' ? changed : undefined);
        });
      }),
    );
  })();
  // The page awaits it in its start; until then a failure is no unhandled rejection.
  ready.catch(() => {});
  return { startProvider, provider, ready };
}

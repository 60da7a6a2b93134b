import { onUnmounted, ref, type Ref } from 'vue';

import { getCurrentWindow } from '../bridge';
import { Releases } from '../player/releases';
import { getAlwaysOnTop, getSettingsStore, setAlwaysOnTop } from '../services/settings';

export interface AlwaysOnTop {
  /** Whether the window is kept on top, as stored. */
  alwaysOnTop: Ref<boolean>;
  /** Stores the opposite choice; the window follows once the store says so. */
  toggle(): void;
  /** Settles once the stored choice is applied and changes are followed; rejects when either failed. */
  ready: Promise<void>;
}

/** This window kept on top as `always-on-top` says, read once at start and followed from any window. */
export function useAlwaysOnTop(): AlwaysOnTop {
  const alwaysOnTop = ref(false);
  const releases = new Releases();
  onUnmounted(() => releases.release());

  function apply(value: boolean): void {
    alwaysOnTop.value = value;
    getCurrentWindow()
      .setAlwaysOnTop(value)
      .catch((err: unknown) => console.error('Failed to keep the window on top:', err));
  }

  const ready = (async () => {
    apply(await getAlwaysOnTop());
    const store = await getSettingsStore();
    releases.add(
      await store.onKeyChange('always-on-top', (value) => {
        if (typeof value === 'boolean') apply(value);
      }),
    );
  })();
  // The page awaits it in its start; until then a failure is no unhandled rejection.
  ready.catch(() => {});

  function toggle(): void {
    setAlwaysOnTop(!alwaysOnTop.value).catch((err: unknown) => console.error('Failed to store always-on-top:', err));
  }

  return { alwaysOnTop, toggle, ready };
}

import { onMounted, ref, shallowRef, watch } from 'vue';

import { updater } from '../bridge';
import {
  addProgress,
  blockMain,
  resetUpdate,
  restartApp,
  setContentLength,
  startUpdate,
  type Update,
} from '../services/updater';
import { closeCurrentWindow } from '../services/windows';

export type UpdateWindowState = 'checking' | 'available' | 'required' | 'downloading' | 'failed' | 'none';

function messageOf(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

/** The update window's states: its own check at mount, then install, retry, later. */
export function useUpdateWindow() {
  const state = ref<UpdateWindowState>('checking');
  const version = ref('');
  const notes = ref<string | undefined>();
  const error = ref('');
  const held = shallowRef<Update | null>(null);

  watch(state, (now) => {
    if (now === 'none') {
      closeCurrentWindow().catch((err: unknown) => console.error('failed to close the update window', err));
    }
  });

  onMounted(async () => {
    state.value = 'checking';
    try {
      const update = await updater.check();
      if (update === null) {
        state.value = 'none';
        return;
      }
      held.value = update;
      version.value = update.version;
      notes.value = update.body;
      state.value = 'available';
      await blockMain();
    } catch (err) {
      console.error('Failed to check for updates', err);
      held.value = null;
      state.value = 'none';
    }
  });

  async function install(): Promise<void> {
    const update = held.value;
    // One install at a time, and only for an update this page holds.
    if (update === null || state.value === 'downloading') return;
    state.value = 'downloading';
    try {
      // Inside the guard: a block that cannot be sent must not leave the page downloading for ever.
      await blockMain();
      startUpdate();
      await update.downloadAndInstall((event) => {
        switch (event.event) {
          case 'Started':
            setContentLength(event.data.contentLength);
            break;
          case 'Progress':
            addProgress(event.data.chunkLength);
            break;
          case 'Finished':
            break;
        }
      });
      await restartApp();
    } catch (err) {
      console.error('Failed to update app', err);
      resetUpdate();
      error.value = messageOf(err);
      state.value = 'failed';
    }
  }

  function later(): void {
    if (state.value === 'available') state.value = 'required';
  }

  return { state, version, notes, error, install, later };
}

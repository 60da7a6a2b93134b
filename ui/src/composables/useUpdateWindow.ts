import { onMounted, ref, shallowRef, watch } from 'vue';

import { updater } from '../bridge';
import { UpdateError } from '../bridge/updater';
import {
  addProgress,
  blockMain,
  failureKindOf,
  resetUpdate,
  restartApp,
  setContentLength,
  startUpdate,
  type Update,
  type UpdateFailureKind,
} from '../services/updater';
import { closeCurrentWindow } from '../services/windows';

export type UpdateWindowState = 'checking' | 'available' | 'required' | 'downloading' | 'failed' | 'none';

function messageOf(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

/** The service's answer now; a check that fails is a failed download. */
async function checkAgain(): Promise<Update | null> {
  try {
    return await updater.check();
  } catch (err) {
    throw new UpdateError(messageOf(err), 'download');
  }
}

/** The update window's states: its own check at mount, then install, retry, later. */
export function useUpdateWindow() {
  const state = ref<UpdateWindowState>('checking');
  const version = ref('');
  const notes = ref<string | undefined>();
  const failure = ref<UpdateFailureKind>('install');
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
      hold(update);
      state.value = 'available';
      await blockMain();
    } catch (err) {
      console.error('Failed to check for updates', err);
      held.value = null;
      state.value = 'none';
    }
  });

  function hold(update: Update): void {
    held.value = update;
    version.value = update.version;
    notes.value = update.body;
  }

  async function install(): Promise<void> {
    let update = held.value;
    // One install at a time, and only for an update this page holds.
    if (update === null || state.value === 'downloading') return;
    const retry = state.value === 'failed';
    state.value = 'downloading';
    try {
      // Inside the guard: a block that cannot be sent must not leave the page downloading for ever.
      await blockMain();
      startUpdate();
      if (retry) {
        // The service may have replaced a broken release since: install what it offers now.
        const now = await checkAgain();
        if (now === null) {
          held.value = null;
          state.value = 'none';
          return;
        }
        hold(now);
        update = now;
      }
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
      failure.value = failureKindOf(err);
      state.value = 'failed';
    }
  }

  function later(): void {
    if (state.value === 'available') state.value = 'required';
  }

  return { state, version, notes, failure, install, later };
}

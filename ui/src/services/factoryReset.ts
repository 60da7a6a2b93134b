import { ref } from 'vue';

import { command, process } from '../bridge';

/** True from the start of a factory reset until the program restarts, or the reset fails. */
export const isResetting = ref(false);

/** The data was erased, but the program could not start again by itself. */
export class RestartFailedError extends Error {
  constructor(cause: unknown) {
    super(`the data was reset, but the program could not restart: ${cause instanceof Error ? cause.message : String(cause)}`);
    this.name = 'RestartFailedError';
  }
}

/**
 * Erases every store, the vault and launch at login, then restarts the
 * program. On success the flag stays set until the restart ends the page; a
 * failure of either step clears it and rejects: with `RestartFailedError`
 * once the data is gone, so nobody is told to try a reset again.
 */
export async function factoryReset(): Promise<void> {
  isResetting.value = true;
  try {
    await command('reset_app_data');
  } catch (err) {
    isResetting.value = false;
    console.error('factory reset failed', err);
    throw err;
  }
  try {
    await process.relaunch();
  } catch (err) {
    isResetting.value = false;
    console.error('factory reset failed', err);
    throw new RestartFailedError(err);
  }
}

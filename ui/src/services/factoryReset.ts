import { ref } from 'vue';

import { command, process } from '../bridge';

/** True from the start of a factory reset until the program restarts, or the reset fails. */
export const isResetting = ref(false);

/**
 * Erases every store, the vault and launch at login, then restarts the
 * program. On success the flag stays set until the restart ends the page; a
 * failure of either step clears it and rejects, so nothing looks reset.
 */
export async function factoryReset(): Promise<void> {
  isResetting.value = true;
  try {
    await command('reset_app_data');
    await process.relaunch();
  } catch (err) {
    isResetting.value = false;
    console.error('factory reset failed', err);
    throw err;
  }
}

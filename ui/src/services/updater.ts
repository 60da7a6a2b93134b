import { ref } from 'vue';

/** True while the window `main` must wait for an update to finish. */
export const isBlocked = ref(false);

/** Asks the update service for a newer version (window `main` only). */
export async function checkForUpdate(): Promise<void> {}

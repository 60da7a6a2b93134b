import { ref, type Ref } from 'vue';

import type { UnlistenFn } from '../bridge';
import { describeFailure } from '../account/failure';
import { authApi } from '../account/http';
import {
  deleteThemeCatalogLastFetch,
  getSettingsStore,
  getThemeCatalogCheckedAt,
  getThemeCatalogLastFetch,
  setThemeCatalogCheckedAt,
  setThemeCatalogLastFetch,
} from '../services/settings';

/** The catalogue is asked about at most once a day. */
export const CATALOG_CHECK_INTERVAL_MS = 86_400_000;

export interface ThemeCatalog {
  /** The catalogue changed since the user last looked at the store. */
  hasNewThemes: Ref<boolean>;
  checkForNewThemes(): Promise<void>;
  /** After the store was opened: remembers the catalogue as seen, once it is not known yet. */
  acknowledgeThemeCatalog(): Promise<void>;
  /**
   * Follows the stored acknowledgement from any window: the catalogue time
   * kept is the news seen, its removal news not yet seen.
   */
  followAcknowledgement(): Promise<UnlistenFn>;
}

/** The catalogue's `updated_at` when the service answered (possibly without one); null when it did not. */
async function askUpdatedAt(): Promise<{ updatedAt: string | undefined } | null> {
  try {
    const reply = await authApi<{ data?: { updated_at?: string } }>('/theme/catalog-updated-at');
    return { updatedAt: reply.data?.updated_at ?? undefined };
  } catch (err) {
    console.warn('Failed to ask when the theme catalogue changed:', describeFailure(err));
    return null;
  }
}

/** One caller's view of the new-themes bell; each caller has its own. */
export function useThemeCatalog(now: () => number = Date.now): ThemeCatalog {
  const hasNewThemes = ref(false);

  async function checkForNewThemes(): Promise<void> {
    const lastFetch = await getThemeCatalogLastFetch();
    // Deleted when news was found, so the bell rings again at every start until the store is opened.
    if (lastFetch === undefined) {
      hasNewThemes.value = true;
      return;
    }
    const checkedAt = await getThemeCatalogCheckedAt();
    if (checkedAt !== undefined && now() - Date.parse(checkedAt) < CATALOG_CHECK_INTERVAL_MS) return;

    const answer = await askUpdatedAt();
    if (answer === null) return;
    const { updatedAt } = answer;
    await setThemeCatalogCheckedAt(new Date(now()).toISOString());
    if (updatedAt !== undefined && Date.parse(updatedAt) > Date.parse(lastFetch)) {
      hasNewThemes.value = true;
      await deleteThemeCatalogLastFetch();
    } else {
      hasNewThemes.value = false;
    }
  }

  async function acknowledgeThemeCatalog(): Promise<void> {
    if ((await getThemeCatalogLastFetch()) !== undefined) return;
    const answer = await askUpdatedAt();
    if (answer === null) return;
    if (answer.updatedAt !== undefined) await setThemeCatalogLastFetch(answer.updatedAt);
    hasNewThemes.value = false;
  }

  async function followAcknowledgement(): Promise<UnlistenFn> {
    const store = await getSettingsStore();
    return store.onKeyChange('theme-catalog-last-fetch', (value) => {
      hasNewThemes.value = value === undefined;
    });
  }

  return { hasNewThemes, checkForNewThemes, acknowledgeThemeCatalog, followAcknowledgement };
}

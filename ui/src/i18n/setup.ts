import { watch } from 'vue';

import { getCurrentWindow } from '../bridge';
import { setCurrentLanguage } from '../services/language';
import { getLanguage, getSettingsStore } from '../services/settings';
import { titleKeyOf } from '../services/windows';
import { currentUiLanguage, i18n, switchUiLanguage, targetUiLanguage, translate, type UiLanguage } from '.';

function isUiLanguage(value: unknown): value is UiLanguage {
  return value === 'en' || value === 'fr';
}

async function followStoredLanguage(value: UiLanguage): Promise<void> {
  await switchUiLanguage(value);
  if (currentUiLanguage() !== value) return;
  const current = getCurrentWindow();
  const titleKey = titleKeyOf(current.label);
  if (titleKey !== undefined) await current.setTitle(translate(titleKey));
}

/**
 * Runs before the root component mounts: restores the stored language and
 * follows `language` in settings.json, so a choice made in one window
 * switches every window at once.
 */
export async function setUpLanguage(): Promise<void> {
  watch(i18n.global.locale, (language) => setCurrentLanguage(language), { immediate: true });

  try {
    const stored = await getLanguage();
    if (stored !== currentUiLanguage()) await switchUiLanguage(stored);
  } catch (err) {
    console.error('[i18n] failed to restore persisted language', err);
  }

  try {
    const store = await getSettingsStore();
    const unlisten = await store.onKeyChange('language', (value) => {
      if (!isUiLanguage(value) || value === targetUiLanguage()) return;
      followStoredLanguage(value).catch((err: unknown) => console.error('[i18n] failed to switch language', err));
    });
    window.addEventListener('pagehide', unlisten, { once: true });
  } catch (err) {
    console.error('[i18n] failed to watch persisted language', err);
  }
}

import { Store, type UnlistenFn } from '../bridge';
import { Language } from './language';

// `settings.json`, shared by every window. Each wrapper opens the store (the
// bridge hands back the one already open) and does one operation; failures
// reject and the callers decide.
export const SETTINGS_FILE = 'settings.json';

export type SettingsKey =
  | 'always-on-top'
  | 'hide-progress-bar'
  | 'hide-progress-time'
  | 'hide-visualizer'
  | 'start-at-login'
  | 'share-listening'
  | 'audio-capture-denied'
  | 'language'
  | 'theme-catalog-last-fetch'
  | 'theme-catalog-checked-at';

export function getSettingsStore(): Promise<Store> {
  return Store.load(SETTINGS_FILE);
}

async function read(key: SettingsKey): Promise<unknown> {
  return (await getSettingsStore()).get(key);
}

async function readFlag(key: SettingsKey): Promise<boolean> {
  return Boolean(await read(key));
}

async function write(key: SettingsKey, value: unknown): Promise<void> {
  const store = await getSettingsStore();
  await store.set(key, value);
  await store.save();
}

export function toLanguage(value: unknown): Language {
  return value === Language.FR ? Language.FR : Language.EN;
}

export const getAlwaysOnTop = () => readFlag('always-on-top');
export const getHideProgressBar = () => readFlag('hide-progress-bar');
export const getHideProgressTime = () => readFlag('hide-progress-time');
export const getHideVisualizer = () => readFlag('hide-visualizer');
export const getStartAtLogin = () => readFlag('start-at-login');
export const getShareListening = () => readFlag('share-listening');
export const getAudioCaptureDenied = () => readFlag('audio-capture-denied');
export const getLanguage = async (): Promise<Language> => toLanguage(await read('language'));
export const getThemeCatalogLastFetch = () => read('theme-catalog-last-fetch') as Promise<string | undefined>;
export const getThemeCatalogCheckedAt = () => read('theme-catalog-checked-at') as Promise<string | undefined>;

export const setAlwaysOnTop = (value: boolean) => write('always-on-top', value);
export const setHideProgressBar = (value: boolean) => write('hide-progress-bar', value);
export const setHideProgressTime = (value: boolean) => write('hide-progress-time', value);
export const setHideVisualizer = (value: boolean) => write('hide-visualizer', value);
export const setStartAtLogin = (value: boolean) => write('start-at-login', value);
export const setShareListening = (value: boolean) => write('share-listening', value);
export const setAudioCaptureDenied = (value: boolean) => write('audio-capture-denied', value);
export const setLanguage = (value: Language) => write('language', value);
export const setThemeCatalogLastFetch = (value: string) => write('theme-catalog-last-fetch', value);
export const setThemeCatalogCheckedAt = (value: string) => write('theme-catalog-checked-at', value);

export async function deleteThemeCatalogLastFetch(): Promise<void> {
  const store = await getSettingsStore();
  await store.delete('theme-catalog-last-fetch');
  await store.save();
}

/** Calls back with flag `key` as a boolean at each change from any window (false once removed). */
async function watchFlag(key: SettingsKey, callback: (on: boolean) => void): Promise<UnlistenFn> {
  const store = await getSettingsStore();
  return store.onKeyChange(key, (value) => callback(Boolean(value)));
}

export const watchAudioCaptureDenied = (callback: (denied: boolean) => void) =>
  watchFlag('audio-capture-denied', callback);
export const watchShareListening = (callback: (on: boolean) => void) => watchFlag('share-listening', callback);

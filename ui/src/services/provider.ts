import { command, Store } from '../bridge';

// `provider.json`: which music source the now-playing polling follows.
export const PROVIDER_FILE = 'provider.json';

export const Provider = { SPOTIFY: 'Spotify', APPLE_MUSIC: 'Apple', OTHER: 'Other' } as const;
export type Provider = (typeof Provider)[keyof typeof Provider];

const PROVIDERS: readonly string[] = Object.values(Provider);

/** The browsers whose tabs the core can look into: choosing one of them asks for a domain too. */
export const BROWSERS: readonly string[] = [
  'com.google.Chrome',
  'com.apple.Safari',
  'com.brave.Browser',
  'com.microsoft.edgemac',
  'org.mozilla.firefox',
  'com.operasoftware.Opera',
  'com.vivaldi.Vivaldi',
  'company.thebrowser.Browser',
];

export const isBrowser = (bundleId: string): boolean => BROWSERS.includes(bundleId);

/** The provider named by `value`, or undefined when it names none. */
export function tryFromString(value: unknown): Provider | undefined {
  return typeof value === 'string' && PROVIDERS.includes(value) ? (value as Provider) : undefined;
}

export function getProviderStore(): Promise<Store> {
  return Store.load(PROVIDER_FILE);
}

/** The stored provider text as it is ("Spotify" when absent or null). */
export async function getProvider(): Promise<string> {
  const value = await (await getProviderStore()).get<string | null>('provider');
  return value ?? Provider.SPOTIFY;
}

/** Sets without saving: the store's automatic save writes the file shortly after. */
export async function setProvider(value: string): Promise<void> {
  await (await getProviderStore()).set('provider', value);
}

/** Sets `value` unless it is stored already: each write of `provider` restarts the widget's polling. */
export async function setProviderIfChanged(value: string): Promise<void> {
  const store = await getProviderStore();
  if ((await store.get('provider')) !== value) await store.set('provider', value);
}

async function write(key: string, value: unknown): Promise<void> {
  const store = await getProviderStore();
  await store.set(key, value);
  await store.save();
}

export async function getSelectedSource(): Promise<string | null | undefined> {
  return (await getProviderStore()).get<string | null>('selected-source');
}

export const setSelectedSource = (bundleId: string) => write('selected-source', bundleId);

export async function getSelectedDomain(): Promise<string | null | undefined> {
  return (await getProviderStore()).get<string | null>('selected-domain');
}

export const setSelectedDomain = (domain: string | null) => write('selected-domain', domain);

/** Stops the now-playing polling; a failure is logged, never passed on. */
export async function stopMusicPolling(): Promise<void> {
  try {
    await command('stop_music');
  } catch (err) {
    console.error('Error stopping music:', err);
  }
}

/** (Re)starts the now-playing polling for a source selector ("Spotify" when none); a failure is logged, never passed on. */
export async function startMusicPolling(source?: string): Promise<void> {
  try {
    await command('init_music', { provider: source ?? Provider.SPOTIFY });
  } catch (err) {
    console.error('Error initializing music:', err);
  }
}

/**
 * Moves the polling onto one session: the old task stops, the native players
 * are paused (a failure is ignored: they may not be running) and the polling
 * starts on `selector`.
 */
export async function followSession(selector: string): Promise<void> {
  await stopMusicPolling();
  await command('pause_native_providers').catch(() => {});
  await startMusicPolling(selector);
}

/** Runs the polling restarts given to it one after another, in the order given. */
export type PollingQueue = (step: () => Promise<void>) => Promise<void>;

/**
 * A queue for one caller's polling restarts: a start that overtook the stop
 * before it would find the old task still running and keep it, and a late
 * restart would leave the polling on an older choice.
 */
export function pollingQueue(): PollingQueue {
  let last: Promise<void> = Promise.resolve();
  return (step) => {
    const next = last.then(step);
    last = next.catch(() => {});
    return next;
  };
}

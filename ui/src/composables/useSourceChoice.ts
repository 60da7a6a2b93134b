import { computed, nextTick, onMounted, onUnmounted, ref, watch, type ComputedRef, type Ref } from 'vue';

import { command, type AvailableSource } from '../bridge';
import { trackEvent } from '../services/analytics';
import { getPlatform } from '../services/platform';
import {
  followSession,
  getProvider,
  getSelectedDomain,
  getSelectedSource,
  isBrowser,
  pollingQueue,
  Provider,
  setProviderIfChanged,
  setSelectedDomain,
  setSelectedSource,
  tryFromString,
} from '../services/provider';

/** How often the media applications are listed again while "Other" is chosen. */
export const LISTING_INTERVAL_MS = 3000;

export interface SourceChoice {
  /** The chosen provider; empty until the stored one is read. */
  provider: Ref<string>;
  /** The shell's platform name; undefined until read, empty when it could not be. */
  platform: Ref<string | undefined>;
  /** The running media applications, as last listed. */
  applications: Ref<AvailableSource[]>;
  /** The chosen application's bundle id, or empty. */
  source: Ref<string>;
  /** The media domains open in the chosen browser. */
  domains: Ref<AvailableSource[]>;
  domain: Ref<string>;
  isOther: ComputedRef<boolean>;
  browserChosen: ComputedRef<boolean>;
  listApplications(): Promise<void>;
  listDomains(): Promise<void>;
}

/**
 * The music source choice of one settings page or wizard step: the stored
 * provider and session as they were at its start, the user's changes stored
 * and, for a session or a domain picked, the polling moved onto it.
 */
export function useSourceChoice(): SourceChoice {
  const provider = ref('');
  const platform = ref<string>();
  const applications = ref<AvailableSource[]>([]);
  const source = ref('');
  const domains = ref<AvailableSource[]>([]);
  const domain = ref('');
  const isOther = computed(() => provider.value === Provider.OTHER);
  const browserChosen = computed(() => isBrowser(source.value));

  let alive = true;
  // Set while the stored choice is put back, which is no choice of the user's to store.
  let restoring = false;
  let timer: ReturnType<typeof setInterval> | undefined;
  const restarts = pollingQueue();
  // Each pick counts; a queued store and restart for a pick that a later one replaced is skipped.
  let sourcePicks = 0;
  let domainPicks = 0;

  const platformRead = getPlatform().then(
    (name) => (platform.value = name),
    (err: unknown) => {
      console.error('Failed to read the platform:', err);
      return (platform.value = '');
    },
  );
  // The stored provider as it was put on the page; a first pick from an empty
  // or unread one is the user's, and stored.
  let adopted: string | undefined;
  const storedProvider = getProvider();
  storedProvider.then(
    (value) => {
      if (!value || provider.value !== '') return;
      adopted = value;
      provider.value = value;
    },
    (err: unknown) => console.error('Failed to read the provider:', err),
  );

  async function listApplications(): Promise<void> {
    let listed: AvailableSource[];
    try {
      listed = await command('list_available_sessions');
    } catch (err) {
      console.error('Failed to list the media applications:', err);
      return;
    }
    // Asked while "Other" was chosen, it means nothing once it no longer is.
    if (alive && isOther.value) applications.value = listed;
  }

  /** Fills the domain list while `browser` is still the chosen source; rejects when the listing failed. */
  async function fillDomains(browser: string): Promise<void> {
    let listed: AvailableSource[] = [];
    try {
      listed = await command('list_browser_domains', { browser });
    } finally {
      if (alive && source.value === browser) domains.value = listed;
    }
  }

  const listBrowserDomains = (browser: string) =>
    fillDomains(browser).catch((err: unknown) => console.error('Failed to list the browser domains:', err));

  function startTimer(): void {
    if (timer !== undefined || !alive || !isOther.value) return;
    // A slow listing does not hold the next one back.
    timer = setInterval(() => void listApplications(), LISTING_INTERVAL_MS);
  }

  function stopTimer(): void {
    clearInterval(timer);
    timer = undefined;
  }

  async function storeProvider(value: string): Promise<void> {
    const checked = tryFromString(value);
    if (checked === undefined) {
      console.error(new Error(`Invalid provider: ${value}`));
      return;
    }
    // "Other" alone names no source: it is stored with the first one picked,
    // so that until then the widget follows nothing the page does not show.
    if (checked !== Provider.OTHER) {
      try {
        await setProviderIfChanged(checked);
      } catch (err) {
        console.error('Failed to store the provider:', err);
        return;
      }
    }
    trackEvent('provider', { provider: checked });
  }

  watch(provider, (value, previous) => {
    if ((previous === '' && value === adopted) || restoring) return;
    // The stored session stays: the overlay follows it again only once one is picked.
    source.value = '';
    domain.value = '';
    // After a restart still under way for a source, or that one would undo this choice.
    void restarts(() => storeProvider(value));
  });

  watch(isOther, async (other) => {
    if (!other) {
      stopTimer();
      return;
    }
    if ((await platformRead) === 'macos') {
      await command('request_accessibility_permission').catch((err: unknown) =>
        console.error('Failed to ask for accessibility trust:', err),
      );
    }
    if (!alive || !isOther.value) return;
    await listApplications();
    startTimer();
  });

  watch(source, (picked) => {
    const pick = ++sourcePicks;
    if (restoring) return;
    domain.value = '';
    domains.value = [];
    if (!picked) return;
    const current = () => pick === sourcePicks;
    restarts(async () => {
      if (!current()) return;
      await setSelectedSource(picked);
      if (isBrowser(picked) && current()) void listBrowserDomains(picked);
      // A domain belongs to the source it was picked for; a browser is followed
      // whole until one of its domains is picked.
      if (!current()) return;
      await setSelectedDomain(null);
      if (!current()) return;
      await setProviderIfChanged(Provider.OTHER);
      if (!current()) return;
      await followSession(`exact:${picked}`);
      trackEvent('other_source', { source: picked });
    }).catch((err: unknown) => console.error('Failed to store the source:', err));
  });

  watch(domain, (picked) => {
    const pick = ++domainPicks;
    const browser = source.value;
    if (restoring || !picked || !browser) return;
    const current = () => pick === domainPicks && source.value === browser;
    restarts(async () => {
      if (!current()) return;
      await setSelectedDomain(picked);
      if (!current()) return;
      await followSession(`exact:${browser}:${picked}`);
      trackEvent('other_source', { source: browser, domain: picked });
    }).catch((err: unknown) => console.error('Failed to store the domain:', err));
  });

  /** Puts a stored value back without its change counting as the user's; the watchers run before the flag drops. */
  async function quietly(assign: () => void): Promise<void> {
    restoring = true;
    try {
      assign();
      await nextTick();
    } finally {
      restoring = false;
    }
  }

  // Each step goes on only while the user has not chosen otherwise in the meantime.
  async function restore(): Promise<void> {
    if ((await storedProvider) !== Provider.OTHER) return;
    const untouched = () => alive && isOther.value;
    const storedSource = await getSelectedSource();
    if (storedSource && untouched() && source.value === '') {
      await quietly(() => (source.value = storedSource));
      if (isBrowser(storedSource)) {
        await fillDomains(storedSource);
        const storedDomain = await getSelectedDomain();
        if (storedDomain && untouched() && source.value === storedSource && domain.value === '') {
          await quietly(() => (domain.value = storedDomain));
        }
      }
    }
    startTimer();
  }

  onMounted(() => {
    void listApplications();
    restore().catch((err: unknown) => console.error('Failed to restore the chosen source:', err));
  });

  onUnmounted(() => {
    alive = false;
    stopTimer();
  });

  return {
    provider,
    platform,
    applications,
    source,
    domains,
    domain,
    isOther,
    browserChosen,
    listApplications,
    listDomains: () => listBrowserDomains(source.value),
  };
}

import { ANALYTICS_ENDPOINT, SITE_HOST } from '../config';

export type EventProps = Record<string, string | number | boolean>;
export type AnalyticsFunction = (name: string, options: { props: EventProps }) => void;

declare global {
  interface Window {
    quavelyAnalytics?: AnalyticsFunction;
  }
}

/**
 * Sends an analytics event if the analytics function is installed. It never
 * throws and never waits: a lost event must not disturb a page.
 */
export function trackEvent(name: string, props: EventProps = {}): void {
  try {
    window.quavelyAnalytics?.(name, { props });
  } catch {
    // Analytics are best effort.
  }
}

/**
 * Installs the analytics function: it posts each event to `endpoint` from the
 * page's own code (no remote script runs in a page). Without an endpoint
 * nothing is installed and events are dropped.
 */
export function installAnalytics(endpoint: string = ANALYTICS_ENDPOINT, domain: string = SITE_HOST): void {
  if (endpoint === '') return;
  let target: URL;
  try {
    target = new URL(endpoint);
  } catch {
    console.error('analytics endpoint is not a URL; events are dropped:', endpoint);
    return;
  }
  if (target.protocol !== 'https:' && target.protocol !== 'http:') {
    console.error('analytics endpoint is not http(s); events are dropped:', endpoint);
    return;
  }
  window.quavelyAnalytics = (name, { props }) => {
    const body = JSON.stringify({ name, domain, url: window.location.href, props });
    fetch(target, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body,
      keepalive: true,
      credentials: 'omit',
    }).catch(() => {});
  };
}

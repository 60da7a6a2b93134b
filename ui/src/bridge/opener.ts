import { invoke } from './core';

/** Opens a mailto:, tel:, http: or https: URL with the system's handler; the shell refuses any other. */
export function openUrl(url: string): Promise<void> {
  return invoke('opener|open_url', { url });
}

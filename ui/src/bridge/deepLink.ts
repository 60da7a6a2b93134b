import { invoke } from './core';

/** The deep-link URLs the program was started with, or null when none. */
export function getCurrent(): Promise<string[] | null> {
  return invoke('deep_link|get_current');
}

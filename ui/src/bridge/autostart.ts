import { invoke } from './core';

/** Starts the program at login. */
export function enable(): Promise<void> {
  return invoke('autostart|enable');
}

export function disable(): Promise<void> {
  return invoke('autostart|disable');
}

export function isEnabled(): Promise<boolean> {
  return invoke('autostart|is_enabled');
}

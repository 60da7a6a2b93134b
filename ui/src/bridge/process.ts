import { invoke } from './core';

export function exit(code = 0): Promise<void> {
  return invoke('process|exit', { code });
}

/** Restarts the program; the promise normally never settles. */
export function relaunch(): Promise<void> {
  return invoke('process|restart');
}

import { invoke } from './core';

export type Platform = 'macos' | 'linux' | 'windows' | (string & {});

export function platform(): Promise<Platform> {
  return invoke('os|platform');
}

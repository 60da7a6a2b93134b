import { invoke } from './core';

/** The program's own data folder, absolute. */
export function appDataDir(): Promise<string> {
  return invoke('path|resolve_directory', { directory: 'appData' });
}

export function join(...paths: string[]): Promise<string> {
  return invoke('path|join', { paths });
}

export function resolve(...paths: string[]): Promise<string> {
  return invoke('path|resolve', { paths });
}

export function basename(path: string, ext?: string): Promise<string> {
  return invoke('path|basename', { path, ext });
}

export function dirname(path: string): Promise<string> {
  return invoke('path|dirname', { path });
}

export function extname(path: string): Promise<string> {
  return invoke('path|extname', { path });
}

export function isAbsolute(path: string): Promise<boolean> {
  return invoke('path|is_absolute', { path });
}

export function normalize(path: string): Promise<string> {
  return invoke('path|normalize', { path });
}

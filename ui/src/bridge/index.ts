// The pages' only way to the native shell.
export { invoke } from './core';
export {
  command,
  type AvailableSource,
  type CommandArgs,
  type CommandName,
  type CommandReply,
  type SpectrumSource,
  type ThemeData,
} from './commands';
export { installEventEntry } from './transport';
export {
  emit,
  emitTo,
  listen,
  once,
  type Event,
  type EventCallback,
  type ListenOptions,
  type UnlistenFn,
} from './event';
export {
  AppWindow,
  createWindow,
  getAllWebviews,
  getCurrentWindow,
  type PhysicalSize,
  type WindowOptions,
} from './window';
export { Store } from './store';
export { Vault, VaultClient, VaultStore, type Duration } from './vault';
export * as app from './app';
export * as autostart from './autostart';
export * as deepLink from './deepLink';
export * as dialog from './dialog';
export * as opener from './opener';
export * as os from './os';
export * as path from './path';
export * as process from './process';
export * as updater from './updater';

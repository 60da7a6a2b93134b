import { reactive, ref } from 'vue';

import { AppWindow, emitTo, getCurrentWindow, listen, process, updater, type UnlistenFn } from '../bridge';
import { UpdateError, type UpdateFailureKind } from '../bridge/updater';
import { msg } from '../locales/keys';
import { openUpdaterWindow } from './windows';

export type { DownloadEvent, Update, UpdateFailureKind } from '../bridge/updater';

export const BLOCK_MAIN_EVENT = 'updater-block-main';
const UPDATER_LABEL = 'updater';

/** True while the window `main` must wait for an update to finish. */
export const isBlocked = ref(false);

/** The download of this page context: bytes received and the package size, null when unknown. */
export const updateProgress = reactive({ contentLength: null as number | null, downloaded: 0 });

export function startUpdate(): void {
  updateProgress.downloaded = 0;
  updateProgress.contentLength = null;
}

export function setContentLength(length: number | null | undefined): void {
  updateProgress.contentLength = length ?? null;
}

export function addProgress(chunkLength: number): void {
  updateProgress.downloaded += chunkLength;
}

export function resetUpdate(): void {
  startUpdate();
}

/** Round percentage of the download; 0 while the size is unknown or 0. */
export function percentOf(downloaded: number, contentLength: number | null): number {
  if (contentLength === null || contentLength <= 0) return 0;
  return Math.round((downloaded / contentLength) * 100);
}

/** Bytes in mebibytes with two decimals. */
export function mebibytes(bytes: number): string {
  return (bytes / 1_048_576).toFixed(2);
}

// Set once the window `main` listens for the block, so that the update window it
// opens can never send the block before anyone hears it.
let blockWatch: Promise<void> = Promise.resolve();

/**
 * In the window `main`: `updater-block-main` blocks the widget, the update window's
 * going away unblocks it. Returns what drops both subscriptions.
 */
export function watchUpdateBlock(): () => void {
  if (getCurrentWindow().label !== 'main') return () => {};
  const unlistens: UnlistenFn[] = [];
  let dropped = false;
  const keep = (unlisten: UnlistenFn) => {
    if (dropped) unlisten();
    else unlistens.push(unlisten);
  };
  const block = listen(BLOCK_MAIN_EVENT, () => {
    isBlocked.value = true;
  }, { target: 'main' }).then(keep);
  const unblock = new AppWindow(UPDATER_LABEL).onDestroyed(() => {
    isBlocked.value = false;
  }).then(keep);
  blockWatch = Promise.all([block, unblock]).then(
    () => {},
    (err: unknown) => console.error('failed to watch the update block', err),
  );
  return () => {
    dropped = true;
    for (const unlisten of unlistens.splice(0)) unlisten();
  };
}

/** Asks the update service for a newer version and opens the update window (window `main` only). */
export async function checkForUpdate(): Promise<void> {
  if (getCurrentWindow().label !== 'main') return;
  try {
    const update = await updater.check();
    if (update === null) return;
    await blockWatch;
    await openUpdaterWindow('update');
  } catch (err) {
    console.error('Failed to check for updates', err);
  }
}

export function blockMain(): Promise<void> {
  return emitTo('main', BLOCK_MAIN_EVENT);
}

export function closeApp(): Promise<void> {
  return process.exit(0);
}

export function restartApp(): Promise<void> {
  return process.relaunch();
}

/** The update window's sentence for each kind of failed install; the shell's own text goes to the log. */
export const FAILURE_MESSAGES = {
  download: msg('The download failed or stalled. Check your connection and try again.'),
  verify: msg('The update could not be verified, so it was not installed.'),
  damaged: msg('The update package is damaged, so it was not installed.'),
  space: msg('There is not enough disk space to install the update.'),
  install: msg('The update could not be installed.'),
} as const satisfies Record<UpdateFailureKind, string>;

/** The kind of a failed install; what the shell did not name (a failed restart...) could not be installed. */
export function failureKindOf(err: unknown): UpdateFailureKind {
  return err instanceof UpdateError && err.kind !== undefined ? err.kind : 'install';
}

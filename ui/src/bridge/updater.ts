import { invoke } from './core';
import { listen } from './event';

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished'; data: Record<string, never> };

/** What kind of failure ended an install, as the shell reports it beside its own text. */
export type UpdateFailureKind = 'download' | 'verify' | 'damaged' | 'space' | 'install';
const FAILURE_KINDS: readonly string[] = ['download', 'verify', 'damaged', 'space', 'install'];

/** A failed install: the shell's own text (for the log) and its kind, when the shell gave one. */
export class UpdateError extends Error {
  readonly kind: UpdateFailureKind | undefined;

  constructor(message: string, kind: UpdateFailureKind | undefined) {
    super(message);
    this.name = 'UpdateError';
    this.kind = kind;
  }
}

interface UpdateReply {
  rid: number;
  available: boolean;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
}

interface DownloadMessage {
  channel: string;
  event: DownloadEvent['event'] | 'Failed';
  data: unknown;
}

let nextChannel = 1;

/** An update the shell's updater offers; installing it goes through the shell again. */
export class Update {
  readonly available: boolean;
  readonly currentVersion: string;
  readonly version: string;
  readonly date: string | undefined;
  readonly body: string | undefined;
  readonly rid: number;

  constructor(reply: UpdateReply) {
    this.rid = reply.rid;
    this.available = reply.available;
    this.currentVersion = reply.currentVersion;
    this.version = reply.version;
    this.date = reply.date ?? undefined;
    this.body = reply.body ?? undefined;
  }

  /**
   * Downloads, verifies and installs the update; `onEvent` follows the download in order
   * (started, each chunk, finished) before the promise settles. A failure rejects with
   * an `UpdateError` carrying the kind the shell sent just before its rejection.
   */
  async downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    // This window's own channel, so that two installs never read each other's progress.
    const channel = `${Date.now()}-${nextChannel++}`;
    let kind: UpdateFailureKind | undefined;
    const unlisten = await listen<DownloadMessage>('updater://download', (e) => {
      if (e.payload.channel !== channel) return;
      if (e.payload.event === 'Failed') {
        const named = (e.payload.data as { kind?: unknown } | null)?.kind;
        kind = typeof named === 'string' && FAILURE_KINDS.includes(named) ? (named as UpdateFailureKind) : undefined;
        return;
      }
      onEvent?.({ event: e.payload.event, data: e.payload.data } as DownloadEvent);
    });
    try {
      await invoke('updater|download_and_install', { rid: this.rid, channel });
    } catch (err) {
      throw new UpdateError(err instanceof Error ? err.message : String(err), kind);
    } finally {
      unlisten();
    }
  }
}

/** Asks the update service for a newer version; null when there is none. */
export async function check(): Promise<Update | null> {
  const reply = await invoke<UpdateReply | null>('updater|check');
  return reply === null ? null : new Update(reply);
}

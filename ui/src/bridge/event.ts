import { invoke } from './core';
import { installEventEntry, onShellEvent } from './transport';

export interface Event<T> {
  event: string;
  payload: T;
  /** The label the event was sent to; '' for a broadcast. */
  target: string;
}

export type EventCallback<T> = (event: Event<T>) => void;
export type UnlistenFn = () => void;

export interface ListenOptions {
  /** Only events sent to this window label. */
  target?: string;
}

interface Subscriber {
  handler: EventCallback<unknown>;
  target: string | undefined;
}

interface Waiter {
  resolve: () => void;
  reject: (error: unknown) => void;
}

// The shell delivers a name only to windows that asked for it, and counts
// each ask; so each name is asked for once while it has local subscribers.
interface Channel {
  /** Replaced on each change, never changed in place, so a delivery copies nothing. */
  subscribers: readonly Subscriber[];
  registered: boolean;
  syncing: boolean;
  waiters: Waiter[];
}

const channels = new Map<string, Channel>();
let receiving = false;

function deliver(name: string, payload: unknown, target: string): void {
  const channel = channels.get(name);
  if (channel === undefined) return;
  for (const subscriber of channel.subscribers) {
    if (!channel.subscribers.includes(subscriber)) continue;
    if (subscriber.target !== undefined && subscriber.target !== target) continue;
    try {
      subscriber.handler({ event: name, payload, target });
    } catch (err) {
      // One failing listener must not keep the event from the others.
      console.error(`listener of \`${name}\` failed:`, err);
    }
  }
}

function ensureReceiving(): void {
  if (receiving) return;
  installEventEntry();
  onShellEvent(deliver);
  receiving = true;
}

// Brings the shell's registration in line with whether anyone listens, one
// call at a time, so a quick listen/unlisten pair never reaches it reordered.
async function sync(name: string, channel: Channel): Promise<void> {
  if (channel.syncing) return;
  channel.syncing = true;
  try {
    for (;;) {
      const wanted = channel.subscribers.length > 0;
      if (wanted === channel.registered) break;
      if (wanted) {
        try {
          await invoke('event|listen', { event: name });
          channel.registered = true;
        } catch (err) {
          // Everyone subscribed now is still waiting for this registration.
          channel.subscribers = [];
          for (const waiter of channel.waiters.splice(0)) waiter.reject(err);
          break;
        }
        for (const waiter of channel.waiters.splice(0)) waiter.resolve();
      } else {
        try {
          await invoke('event|unlisten', { event: name });
          channel.registered = false;
        } catch (err) {
          console.warn(`could not stop listening to \`${name}\`:`, err);
          break;
        }
      }
    }
  } finally {
    channel.syncing = false;
  }
  if (channel.registered) for (const waiter of channel.waiters.splice(0)) waiter.resolve();
  if (!channel.registered && channel.subscribers.length === 0 && channels.get(name) === channel) {
    channels.delete(name);
  }
}

function subscribe(name: string, subscriber: Subscriber): { ready: Promise<void>; unlisten: UnlistenFn } {
  ensureReceiving();
  let channel = channels.get(name);
  if (channel === undefined) {
    channel = { subscribers: [], registered: false, syncing: false, waiters: [] };
    channels.set(name, channel);
  }
  const ch = channel;
  ch.subscribers = [...ch.subscribers, subscriber];
  // While a call is in flight the registration may be about to change.
  const ready = ch.registered && !ch.syncing
    ? Promise.resolve()
    : new Promise<void>((resolve, reject) => ch.waiters.push({ resolve, reject }));
  void sync(name, ch);
  const unlisten: UnlistenFn = () => {
    if (!ch.subscribers.includes(subscriber)) return;
    ch.subscribers = ch.subscribers.filter((s) => s !== subscriber);
    if (ch.subscribers.length === 0) void sync(name, ch);
  };
  return { ready, unlisten };
}

/** Listens to an event; resolves once the shell will deliver it. */
export async function listen<T>(
  event: string,
  handler: EventCallback<T>,
  options: ListenOptions = {},
): Promise<UnlistenFn> {
  const { ready, unlisten } = subscribe(event, {
    handler: handler as EventCallback<unknown>,
    target: options.target,
  });
  await ready;
  return unlisten;
}

/** Listens to the next delivery of an event only. */
export async function once<T>(
  event: string,
  handler: EventCallback<T>,
  options: ListenOptions = {},
): Promise<UnlistenFn> {
  const { ready, unlisten } = subscribe(event, {
    handler: (e) => {
      unlisten();
      (handler as EventCallback<unknown>)(e);
    },
    target: options.target,
  });
  await ready;
  return unlisten;
}

/** Sends an event to every window that listens to it, this one included. */
export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke('event|emit', { event, payload: payload ?? null });
}

/** Sends an event to the window `target` only. */
export function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  return invoke('event|emit_to', { target, event, payload: payload ?? null });
}

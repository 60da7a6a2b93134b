// The one place that knows how the shell is reached. The shell's message
// handler lives in an isolated script world; a relay there forwards our
// requests over `window.postMessage` and posts the replies back the same way.

export type ShellEventHandler = (name: string, payload: unknown, target: string) => void;

interface EventEntry {
  readonly event: ShellEventHandler;
}

declare global {
  interface Window {
    __QUAVELY__?: EventEntry;
    __QUAVELY_LABEL__?: string;
  }
}

interface Request {
  quavelyIpc: 'request';
  id: number;
  message: string;
}

interface Pending {
  cmd: string;
  resolve: (value: unknown) => void;
  reject: (error: Error) => void;
}

const pending = new Map<number, Pending>();
let nextId = 1;
let replyListening = false;

// Replaced, never changed in place: an event runs the receivers present when it
// came without copying them, and the spectrum comes 30 times a second.
let eventHandlers: readonly ShellEventHandler[] = [];
let entryInstalled = false;

/** The label the shell gave this window; "main" where no shell defined one (tests, dev server). */
export function currentLabel(): string {
  const label = window.__QUAVELY_LABEL__;
  return typeof label === 'string' && label !== '' ? label : 'main';
}

function onMessage(event: MessageEvent): void {
  // Only the relay, which posts on this very window, may answer.
  if (event.source !== window) return;
  const data: unknown = event.data;
  if (typeof data !== 'object' || data === null) return;
  const reply = data as Record<string, unknown>;
  if (reply.quavelyIpc !== 'reply' || typeof reply.id !== 'number') return;
  const call = pending.get(reply.id);
  if (call === undefined) return;
  pending.delete(reply.id);

  if (reply.ok === true) {
    if (typeof reply.value !== 'string') {
      call.reject(new Error(`malformed reply to \`${call.cmd}\`: the value is not JSON text`));
      return;
    }
    let value: unknown;
    try {
      value = JSON.parse(reply.value);
    } catch (err) {
      call.reject(new Error(`malformed reply to \`${call.cmd}\`: ${(err as Error).message}`));
      return;
    }
    call.resolve(value);
  } else {
    call.reject(new Error(typeof reply.error === 'string' ? reply.error : String(reply.error)));
  }
}

/** Sends `{cmd, args}` to the shell; resolves with the parsed reply, rejects with the shell's error text. */
export function send(cmd: string, args: Record<string, unknown>): Promise<unknown> {
  return new Promise((resolve, reject) => {
    let message: string;
    try {
      message = JSON.stringify({ cmd, args });
    } catch (err) {
      reject(new Error(`cannot send \`${cmd}\`: ${(err as Error).message}`));
      return;
    }
    if (!replyListening) {
      window.addEventListener('message', onMessage);
      replyListening = true;
    }
    const id = nextId++;
    pending.set(id, { cmd, resolve, reject });
    const request: Request = { quavelyIpc: 'request', id, message };
    window.postMessage(request, '*');
  });
}

/**
 * Defines `window.__QUAVELY__`, which the shell calls to deliver events.
 * Read-only so that no page script can take the events over.
 */
export function installEventEntry(): void {
  if (entryInstalled) return;
  const entry: EventEntry = Object.freeze({
    event(name: string, payload: unknown, target: string) {
      for (const handler of eventHandlers) handler(name, payload, target ?? '');
    },
  });
  Object.defineProperty(window, '__QUAVELY__', {
    value: entry,
    enumerable: false,
    writable: false,
    configurable: false,
  });
  entryInstalled = true;
}

/** Registers a receiver of every event the shell delivers to this window. */
export function onShellEvent(handler: ShellEventHandler): () => void {
  if (!eventHandlers.includes(handler)) eventHandlers = [...eventHandlers, handler];
  return () => {
    eventHandlers = eventHandlers.filter((h) => h !== handler);
  };
}

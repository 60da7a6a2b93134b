import { effectScope, getCurrentScope, onScopeDispose, shallowRef, watch, type Ref, type WatchSource } from 'vue';

// A request whose result is cached under a key for the window's lifetime:
// while the cache is filled, asking again sends nothing.

export type RequestStatus = 'idle' | 'pending' | 'success' | 'error';

/** A failure of a request; `statusCode` is set when the service answered. */
export type RequestError = Error & { statusCode?: number };

export interface KeyedRequest<T> {
  readonly data: Ref<T | undefined>;
  readonly status: Ref<RequestStatus>;
  readonly error: Ref<RequestError | undefined>;
  /** The cached result, else a new request; a newer ask cancels a running one. Never fails. */
  ask(): Promise<void>;
  /** Empties the cache and the state, cancelling a running request. */
  clear(): void;
  /** Replaces the result, in the cache too, when there is one. */
  update(value: T): void;
  /** While the calling component (or scope) lives, asks again at every change of the request's trigger. */
  follow(): void;
}

const requests = new Map<string, KeyedRequest<unknown>>();

/** The request cached under `key`; `send` runs only when the cache is empty; followers ask again when `trigger` changes. */
export function keyedRequest<T>(
  key: string,
  send: (signal: AbortSignal) => Promise<T>,
  trigger: WatchSource,
): KeyedRequest<T> {
  const existing = requests.get(key);
  if (existing !== undefined) return existing as KeyedRequest<T>;

  const data = shallowRef<T | undefined>();
  const status = shallowRef<RequestStatus>('idle');
  const error = shallowRef<RequestError | undefined>();
  let cached: { value: T } | undefined;
  let running: AbortController | undefined;
  let followers = 0;
  let stopFollowing: (() => void) | undefined;

  function cancel(): void {
    running?.abort();
    running = undefined;
  }

  async function ask(): Promise<void> {
    cancel();
    if (cached !== undefined) {
      data.value = cached.value;
      error.value = undefined;
      status.value = 'success';
      return;
    }
    const mine = new AbortController();
    running = mine;
    status.value = 'pending';
    try {
      const value = await send(mine.signal);
      if (running !== mine) return;
      cached = { value };
      data.value = value;
      error.value = undefined;
      status.value = 'success';
    } catch (err) {
      if (running !== mine) return;
      data.value = undefined;
      error.value = err instanceof Error ? err : new Error(String(err));
      status.value = 'error';
    } finally {
      if (running === mine) running = undefined;
    }
  }

  function clear(): void {
    cancel();
    cached = undefined;
    data.value = undefined;
    error.value = undefined;
    status.value = 'idle';
  }

  function update(value: T): void {
    if (cached !== undefined) cached = { value };
    data.value = value;
  }

  // One watcher however many components follow, so one change asks once.
  function follow(): void {
    if (getCurrentScope() === undefined) return;
    if (followers++ === 0) {
      const scope = effectScope(true);
      scope.run(() => watch(trigger, () => void ask()));
      stopFollowing = () => scope.stop();
    }
    onScopeDispose(() => {
      if (--followers === 0) stopFollowing?.();
    });
  }

  const request: KeyedRequest<T> = { data, status, error, ask, clear, update, follow };
  requests.set(key, request as KeyedRequest<unknown>);
  return request;
}

/** Empties the cache under `key` (a no-op when nothing was ever cached there). */
export function clearCache(key: string): void {
  requests.get(key)?.clear();
}

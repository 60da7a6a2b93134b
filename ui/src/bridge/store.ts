import { invoke } from './core';
import { listen, type UnlistenFn } from './event';

interface GetReply {
  exists: boolean;
  value: unknown;
}

interface ChangePayload {
  resourceId: number;
  key: string;
  value: unknown;
  exists: boolean;
}

// The shell gives every window the same resource for the same file, so one
// per page is enough; keeping the promise also folds concurrent loads.
const loaded = new Map<string, Promise<Store>>();

/** A key-value file shared by the core and every window. */
export class Store {
  private constructor(
    readonly path: string,
    readonly rid: number,
  ) {}

  /** Opens (or creates) the store file at `path`. */
  static load(path: string): Promise<Store> {
    let store = loaded.get(path);
    if (store === undefined) {
      store = invoke<number>('store|load', { path }).then((rid) => new Store(path, rid));
      loaded.set(path, store);
      // A failed load must not stick: the next call asks again.
      store.catch(() => {
        if (loaded.get(path) === store) loaded.delete(path);
      });
    }
    return store;
  }

  /** The store at `path` if some window or the core has it open already, else null. */
  static async getExisting(path: string): Promise<Store | null> {
    const cached = loaded.get(path);
    if (cached !== undefined) return cached;
    const rid = await invoke<number | null>('store|get_store', { path });
    if (rid === null) return null;
    const store = new Store(path, rid);
    if (!loaded.has(path)) loaded.set(path, Promise.resolve(store));
    return store;
  }

  private op<T>(operation: string, args: Record<string, unknown> = {}): Promise<T> {
    return invoke<T>(`store|${operation}`, { rid: this.rid, ...args });
  }

  /** The value under `key`; undefined when the key is absent (a stored null stays null). */
  async get<T>(key: string): Promise<T | undefined> {
    const reply = await this.op<GetReply>('get', { key });
    return reply.exists ? (reply.value as T) : undefined;
  }

  set(key: string, value: unknown): Promise<void> {
    // JSON has no undefined: the shell would see a missing value.
    if (value === undefined) {
      return Promise.reject(new Error(`cannot store undefined under \`${key}\`; use delete`));
    }
    return this.op('set', { key, value });
  }

  has(key: string): Promise<boolean> {
    return this.op('has', { key });
  }
  /** Resolves with whether the key was present. */
  delete(key: string): Promise<boolean> {
    return this.op('delete', { key });
  }
  clear(): Promise<void> {
    return this.op('clear');
  }
  reset(): Promise<void> {
    return this.op('reset');
  }
  reload(): Promise<void> {
    return this.op('reload');
  }
  save(): Promise<void> {
    return this.op('save');
  }
  keys(): Promise<string[]> {
    return this.op('keys');
  }
  values<T = unknown>(): Promise<T[]> {
    return this.op('values');
  }
  entries<T = unknown>(): Promise<[string, T][]> {
    return this.op('entries');
  }
  length(): Promise<number> {
    return this.op('length');
  }

  /** Calls `callback` with the new value of `key` whenever any window or the core changes it. */
  onKeyChange<T>(key: string, callback: (value: T | undefined) => void): Promise<UnlistenFn> {
    return this.onChange((changed, value) => {
      if (changed === key) callback(value as T | undefined);
    });
  }

  /** Calls `callback` with each changed key and its new value (undefined once removed). */
  onChange(callback: (key: string, value: unknown) => void): Promise<UnlistenFn> {
    return listen<ChangePayload>('store://change', (e) => {
      const change = e.payload;
      if (change?.resourceId !== this.rid) return;
      callback(change.key, change.exists ? change.value : undefined);
    });
  }
}

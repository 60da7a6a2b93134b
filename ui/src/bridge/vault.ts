import { invoke } from './core';

/** A record's lifetime; a record without one never expires. */
export interface Duration {
  secs: number;
  nanos: number;
}

function toBytes(value: Uint8Array | number[]): number[] {
  return Array.from(value);
}

function fromBytes(value: number[] | null): Uint8Array | null {
  return value === null ? null : Uint8Array.from(value);
}

/** The record store of one vault client. */
export class VaultStore {
  constructor(
    private readonly rid: number,
    private readonly client: string,
  ) {}

  private op<T>(operation: string, args: Record<string, unknown>): Promise<T> {
    return invoke<T>(`vault|${operation}`, { rid: this.rid, client: this.client, ...args });
  }

  /** The record's bytes, null when there is none. */
  async get(key: string): Promise<Uint8Array | null> {
    return fromBytes(await this.op<number[] | null>('get_store_record', { key }));
  }

  async insert(key: string, value: Uint8Array | number[], lifetime?: Duration): Promise<void> {
    await this.op('save_store_record', { key, value: toBytes(value), lifetime: lifetime ?? null });
  }

  /** Removes the record; its bytes, null when there was none. */
  async remove(key: string): Promise<Uint8Array | null> {
    return fromBytes(await this.op<number[] | null>('remove_store_record', { key }));
  }
}

export class VaultClient {
  constructor(
    readonly rid: number,
    readonly name: string,
  ) {}

  getStore(): VaultStore {
    return new VaultStore(this.rid, this.name);
  }
}

/** An encrypted vault file held by the core; every window opening the same file shares it. */
export class Vault {
  private constructor(readonly rid: number) {}

  /** Opens the file at `path` (in the application data folder) with `password`; an absent file is an empty vault. */
  static async load(path: string, password: string): Promise<Vault> {
    return new Vault(await invoke<number>('vault|initialize', { path, password }));
  }

  /**
   * Whether a failed `load` means that the file cannot be read with this
   * password: damaged, of another format or under another key. A key that the
   * machine could not derive just now, or a file the system would not read,
   * says nothing of the file.
   */
  static cannotRead(err: unknown): boolean {
    return err instanceof Error && err.message.startsWith('vault file ');
  }

  /** Fails when the vault has no such client. */
  async loadClient(name: string): Promise<VaultClient> {
    await invoke('vault|load_client', { rid: this.rid, client: name });
    return new VaultClient(this.rid, name);
  }

  async createClient(name: string): Promise<VaultClient> {
    await invoke('vault|create_client', { rid: this.rid, client: name });
    return new VaultClient(this.rid, name);
  }

  /** Writes the whole vault to its file. */
  async save(): Promise<void> {
    await invoke('vault|save', { rid: this.rid });
  }
}

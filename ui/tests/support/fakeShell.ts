// A stand-in for the native shell at the transport boundary: it answers the
// relay's postMessage protocol and delivers events through
// `window.__QUAVELY__.event`, so the real bridge runs in page tests. It reads
// the program's own permission table and command list, and refuses what the
// program refuses, in the program's words.

import commandList from '../../../config/commands.json';
import permissionTable from '../../../config/permissions.json';
import type { CommandName } from '../../src/bridge/commands';

export type Args = Record<string, unknown>;

export interface FakeCall {
  cmd: string;
  args: Args;
  /** The window that made the call. */
  label: string;
}

export interface ReplyContext {
  label: string;
  core: FakeCore;
}

/** A value to answer with, an error text to reject with, or a function computing either (throw to reject). */
export type Script = { value: unknown } | { error: string } | ((args: Args, context: ReplyContext) => unknown);

export interface ScriptOptions {
  /** Wait this long before answering. */
  delayMs?: number;
}

export type Reply = { ok: true; value: string } | { ok: false; error: string };

/** How an event reaches one window's page. */
export type PageSink = (name: string, payload: unknown, target: string) => void;

export interface WindowState {
  label: string;
  url: string;
  title: string;
  visible: boolean;
  focused: boolean;
  decorated: boolean;
  resizable: boolean;
  alwaysOnTop: boolean;
  /** Logical pixels. */
  width: number;
  height: number;
  scaleFactor: number;
}

export interface FakeCoreOptions {
  /** Windows that exist from the start; default ["main"]. */
  windows?: string[];
  platform?: string;
  version?: string;
  appDataDir?: string;
  deepLinks?: string[] | null;
  autostart?: boolean;
}

/** What the fake updater's check offers. */
export interface FakeUpdateOffer {
  version: string;
  body?: string | null;
  date?: string | null;
}

/** How one `updater|download_and_install` goes. */
export interface FakeInstall {
  /** The started event's size; default the sum of the chunks. `null`: unknown. */
  contentLength?: number | null;
  /** Each progress event's length; default one chunk of 1 MiB. */
  chunks?: number[];
  /** Waited for after `holdAfter` chunks (all of them when omitted) before going on. */
  hold?: Promise<void>;
  holdAfter?: number;
  /** Rejects with this text after `failAfter` chunks (after the finish event when omitted). */
  error?: string;
  failAfter?: number;
  /** The kind the shell sends before that rejection (default "install"). */
  kind?: string;
}

/** The fake updater: what its check offers and how each install goes. */
export interface FakeUpdater {
  offer: FakeUpdateOffer | null;
  /** One per install, in order; `install` once they are used up. */
  installs: FakeInstall[];
  install: FakeInstall;
  /** The update handed out by the last `check`, by resource id: each check replaces it. */
  held: Map<number, FakeUpdateOffer>;
  /** The offer each install was for, in order. */
  installed: FakeUpdateOffer[];
}

interface StoreState {
  rid: number;
  path: string;
  data: Map<string, unknown>;
}

/** Clients by name, each a map of record keys to byte values. */
type VaultClients = Map<string, Map<string, number[]>>;

interface VaultState {
  rid: number;
  path: string;
  password: string;
  clients: VaultClients;
}

interface Scripted {
  script: Script;
  options: ScriptOptions;
}

/** The program's commands and the text arguments each takes, as the core reads them. */
export const PROGRAM_COMMANDS: ReadonlyMap<CommandName, readonly string[]> = new Map(
  commandList.commands.map((c) => [c.name as CommandName, c.args]),
);

const ALLOWED: ReadonlyMap<string, ReadonlySet<string>> = new Map(
  Object.entries(permissionTable.allow).map(([service, operations]) => [service, new Set(operations)]),
);
const PERMITTED_WINDOWS: ReadonlySet<string> = new Set(permissionTable.windows);

/** Whether the permission table lets the window `label` call `service|operation`. */
export function isAllowed(label: string, operation: string): boolean {
  const bar = operation.indexOf('|');
  return (
    PERMITTED_WINDOWS.has(label) && ALLOWED.get(operation.slice(0, bar))?.has(operation.slice(bar + 1)) === true
  );
}

const EXCERPT_BYTES = 120;

/** An outside text as the program's error messages quote it: whole when short, else cut with its length. */
function excerpt(text: string): string {
  const bytes = new TextEncoder().encode(text);
  if (bytes.length <= EXCERPT_BYTES) return text;
  let cut = EXCERPT_BYTES;
  // Back off continuation bytes so no character is split.
  while (cut > 0 && (bytes[cut]! & 0xc0) === 0x80) cut--;
  return `${new TextDecoder().decode(bytes.subarray(0, cut))}… (${bytes.length} bytes)`;
}

/** A value in the words of the program's invalid-arguments error. */
function describeValue(value: unknown): string {
  if (value === null) return 'null';
  if (typeof value === 'boolean') return `boolean \`${String(value)}\``;
  if (typeof value === 'number') {
    return Number.isInteger(value) ? `integer \`${String(value)}\`` : `floating point \`${String(value)}\``;
  }
  if (Array.isArray(value)) return 'sequence';
  if (typeof value === 'object') return 'map';
  return 'value';
}

/** Why the program would not run command `name` with `args`; null when it would. */
function refusal(name: string, args: Args): string | null {
  const keys = PROGRAM_COMMANDS.get(name as CommandName);
  if (keys === undefined) return `Command ${excerpt(name)} not found`;
  for (const key of keys) {
    const why = !Object.hasOwn(args, key)
      ? `command ${name} missing required key ${key}`
      : typeof args[key] !== 'string'
        ? `invalid type: ${describeValue(args[key])}, expected a string`
        : null;
    if (why !== null) return `invalid args \`${key}\` for command \`${name}\`: ${why}`;
  }
  return null;
}

function json<T>(value: T): T {
  return JSON.parse(JSON.stringify(value ?? null)) as T;
}

function text(args: Args, key: string): string {
  const value = args[key];
  if (typeof value !== 'string') throw new Error(`\`${key}\` must be a string`);
  return value;
}

function optionalText(args: Args, key: string): string | undefined {
  return args[key] === undefined ? undefined : text(args, key);
}

function num(args: Args, key: string): number {
  const value = args[key];
  if (typeof value !== 'number' || !Number.isFinite(value)) throw new Error(`\`${key}\` must be a number`);
  return value;
}

function bool(args: Args, key: string): boolean {
  const value = args[key];
  if (typeof value !== 'boolean') throw new Error(`\`${key}\` must be a boolean`);
  return value;
}

function texts(args: Args, key: string): string[] {
  const value = args[key];
  if (!Array.isArray(value) || !value.every((v) => typeof v === 'string')) {
    throw new Error(`\`${key}\` must be a list of strings`);
  }
  return value as string[];
}

function normalizePath(path: string): string {
  const absolute = path.startsWith('/');
  const parts: string[] = [];
  for (const part of path.split('/')) {
    if (part === '' || part === '.') continue;
    if (part === '..' && parts.length > 0 && parts[parts.length - 1] !== '..') parts.pop();
    else if (part !== '..' || !absolute) parts.push(part);
  }
  const joined = parts.join('/');
  return absolute ? `/${joined}` : joined || '.';
}

function basenameOf(path: string): string {
  const trimmed = path.replace(/\/+$/, '');
  return trimmed.slice(trimmed.lastIndexOf('/') + 1);
}

function extnameOf(path: string): string {
  const base = basenameOf(path);
  const dot = base.lastIndexOf('.');
  return dot > 0 ? base.slice(dot) : '';
}

function dirnameOf(path: string): string {
  const trimmed = path.replace(/\/+$/, '');
  const slash = trimmed.lastIndexOf('/');
  if (slash < 0) return '.';
  return slash === 0 ? '/' : trimmed.slice(0, slash);
}

const OPENABLE = ['mailto:', 'tel:', 'http:', 'https:'];

/** The shell's state shared by every page: windows, stores, event registrations, the call log. */
export class FakeCore {
  readonly calls: FakeCall[] = [];
  readonly windows = new Map<string, WindowState>();
  platform: string;
  version: string;
  appDataDir: string;
  deepLinks: string[] | null;
  autostart: boolean;

  readonly updater: FakeUpdater = { offer: null, installs: [], install: {}, held: new Map(), installed: [] };
  /** Resolves once the events sent so far have reached their pages (page tests wait for delivery). */
  protected eventsDelivered: () => Promise<void> = () => Promise.resolve();

  private readonly scripts = new Map<string, Scripted>();
  private readonly onceScripts = new Map<string, Scripted[]>();
  private readonly denied = new Set<string>();
  private readonly stores = new Map<string, StoreState>();
  private readonly storesByRid = new Map<number, StoreState>();
  private nextRid = 1;
  /** Saved vault files by path, and the vaults pages opened. */
  readonly vaultFiles = new Map<string, { password: string; clients: VaultClients }>();
  private readonly vaults = new Map<number, VaultState>();
  private readonly pages = new Map<string, PageSink>();
  private readonly listens = new Map<string, Map<string, number>>();

  constructor(options: FakeCoreOptions = {}) {
    for (const label of options.windows ?? ['main']) this.addWindow(label, '/');
    this.platform = options.platform ?? 'linux';
    this.version = options.version ?? '3.5.0';
    this.appDataDir = options.appDataDir ?? '/home/quavely/.local/share/fr.vantorelworks.quavely';
    this.deepLinks = options.deepLinks ?? null;
    this.autostart = options.autostart ?? false;
  }

  /** Answers every later call of `cmd` this way (ahead of the built-in behaviour). */
  reply(cmd: string, script: Script, options: ScriptOptions = {}): this {
    this.scripts.set(cmd, { script, options });
    return this;
  }

  /** Answers only the next call of `cmd` this way; queued ahead of `reply`. */
  replyOnce(cmd: string, script: Script, options: ScriptOptions = {}): this {
    const queue = this.onceScripts.get(cmd) ?? [];
    queue.push({ script, options });
    this.onceScripts.set(cmd, queue);
    return this;
  }

  /** Refuses `operation` for the window `label` (every window when omitted), as a narrower permission table would. */
  deny(operation: string, label?: string): this {
    this.denied.add(label === undefined ? operation : `${label}\u0000${operation}`);
    return this;
  }

  /** The arguments of every call of `cmd`, in order. */
  callsTo(cmd: string): Args[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }

  /** How many listen registrations for `name` the window `label` holds. */
  listenCount(label: string, name: string): number {
    return this.listens.get(label)?.get(name) ?? 0;
  }

  /** Registers the page of window `label`; it gets only the events it listens to. */
  connect(label: string, sink: PageSink): () => void {
    this.pages.set(label, sink);
    return () => {
      if (this.pages.get(label) === sink) this.pages.delete(label);
    };
  }

  /** What `event|listen` does for the window `label`. */
  pageListen(label: string, name: string): void {
    const names = this.listens.get(label) ?? new Map<string, number>();
    names.set(name, (names.get(name) ?? 0) + 1);
    this.listens.set(label, names);
  }

  pageUnlisten(label: string, name: string): void {
    const names = this.listens.get(label);
    const count = names?.get(name) ?? 0;
    if (count <= 1) names?.delete(name);
    else names?.set(name, count - 1);
  }

  /** Broadcasts an event as the core would. */
  emit(name: string, payload: unknown = null): void {
    this.send('', name, payload);
  }

  /** Sends an event to one window as the core would. */
  emitTo(label: string, name: string, payload: unknown = null): void {
    this.send(label, name, payload);
  }

  /** The store file at `path`, opened as `store|load` would; for seeding and inspecting. */
  store(path: string): StoreState {
    let store = this.stores.get(path);
    if (store === undefined) {
      store = { rid: this.nextRid++, path, data: new Map() };
      this.stores.set(path, store);
      this.storesByRid.set(store.rid, store);
    }
    return store;
  }

  /** Writes a key as the core would, notifying listening pages. */
  storeSet(path: string, key: string, value: unknown): void {
    const store = this.store(path);
    store.data.set(key, json(value));
    this.notifyStore(store, key, true);
  }

  addWindow(label: string, url: string, options: Args = {}): WindowState {
    const state: WindowState = {
      label,
      url,
      title: typeof options.title === 'string' ? options.title : '',
      visible: options.visible !== false,
      focused: options.focus !== false,
      decorated: options.decorations !== false,
      resizable: options.resizable !== false,
      alwaysOnTop: options.alwaysOnTop === true,
      width: typeof options.width === 'number' ? options.width : 800,
      height: typeof options.height === 'number' ? options.height : 600,
      scaleFactor: 1,
    };
    this.windows.set(label, state);
    return state;
  }

  /** Removes a window as if the user closed it. */
  destroyWindow(label: string): void {
    if (!this.windows.delete(label)) return;
    this.listens.delete(label);
    this.pages.delete(label);
    this.emit('window://destroyed', { label });
  }

  /** Answers one request text from the window `label`, checked as the program checks it. */
  async handle(label: string, message: string): Promise<Reply> {
    const invalid = (why: string): Reply => ({ ok: false, error: `invalid message: ${why}` });
    let parsed: unknown;
    try {
      parsed = JSON.parse(message);
    } catch {
      return invalid('not JSON');
    }
    if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return invalid('not a JSON object');
    const request = parsed as { cmd?: unknown; args?: unknown };
    if (typeof request.cmd !== 'string' || request.cmd === '') return invalid('`cmd` must be a non-empty text');
    if (
      request.args !== undefined &&
      (typeof request.args !== 'object' || request.args === null || Array.isArray(request.args))
    ) {
      return invalid('`args` must be an object');
    }
    const cmd = request.cmd;
    const args = (request.args ?? {}) as Args;
    this.calls.push({ cmd, args, label });

    if (cmd.includes('|')) {
      if (!isAllowed(label, cmd) || this.denied.has(cmd) || this.denied.has(`${label}\u0000${cmd}`)) {
        return { ok: false, error: `${excerpt(cmd)} not allowed in window \`${label}\`` };
      }
    } else {
      const refused = refusal(cmd, args);
      if (refused !== null) return { ok: false, error: refused };
    }
    const queued = this.onceScripts.get(cmd);
    const scripted = queued !== undefined && queued.length > 0 ? queued.shift() : this.scripts.get(cmd);
    try {
      let value: unknown;
      if (scripted !== undefined) {
        if (scripted.options.delayMs !== undefined) {
          await new Promise((resolve) => setTimeout(resolve, scripted.options.delayMs));
        }
        const { script } = scripted;
        if (typeof script === 'function') value = await script(args, { label, core: this });
        else if ('error' in script) return { ok: false, error: script.error };
        else value = script.value;
      } else if (cmd === 'updater|download_and_install') {
        value = await this.downloadAndInstall(label, args);
      } else {
        value = this.builtIn(label, cmd, args);
      }
      return { ok: true, value: JSON.stringify(value ?? null) };
    } catch (err) {
      return { ok: false, error: err instanceof Error ? err.message : String(err) };
    }
  }

  // The real updater's events, in its order: started, one per chunk, finished; then the reply.
  private async downloadAndInstall(label: string, args: Args): Promise<null> {
    const update = this.updater.held.get(num(args, 'rid'));
    if (update === undefined) throw new Error(`no update with resource id ${String(args.rid)}`);
    const channel = optionalText(args, 'channel') ?? '';
    const plan = this.updater.installs.shift() ?? this.updater.install;
    this.updater.installed.push(update);
    const chunks = plan.chunks ?? [1_048_576];
    const send = async (event: string, data: unknown) => {
      this.emitTo(label, 'updater://download', { channel, event, data });
      await this.eventsDelivered();
    };
    const contentLength = plan.contentLength === undefined ? chunks.reduce((a, b) => a + b, 0) : plan.contentLength;
    // As the shell does, the kind of a failure comes just before the rejection.
    const fail = async (message: string) => {
      await send('Failed', { kind: plan.kind ?? 'install' });
      return new Error(message);
    };
    await send('Started', { contentLength });
    for (let i = 0; i <= chunks.length; i++) {
      if (plan.hold !== undefined && i === (plan.holdAfter ?? chunks.length)) await plan.hold;
      if (plan.error !== undefined && plan.failAfter === i) throw await fail(plan.error);
      if (i < chunks.length) await send('Progress', { chunkLength: chunks[i] });
    }
    await send('Finished', {});
    if (plan.error !== undefined) throw await fail(plan.error);
    return null;
  }

  private send(target: string, name: string, payload: unknown): void {
    // Every page gets its own copy, as each would parse the JSON anew.
    for (const [label, sink] of [...this.pages]) {
      if (target !== '' && target !== label) continue;
      if (this.listenCount(label, name) === 0) continue;
      sink(name, json(payload), target);
    }
  }

  private notifyStore(store: StoreState, key: string, exists: boolean): void {
    const value = exists ? store.data.get(key) : null;
    this.emit('store://change', { resourceId: store.rid, key, value, exists });
  }

  private storeOf(args: Args): StoreState {
    const store = this.storesByRid.get(num(args, 'rid'));
    if (store === undefined) throw new Error(`no store with resource id ${String(args.rid)}`);
    return store;
  }

  private vaultOf(args: Args): VaultState {
    const vault = this.vaults.get(num(args, 'rid'));
    if (vault === undefined) throw new Error(`no vault with resource id ${String(args.rid)}`);
    return vault;
  }

  private vaultClient(args: Args): Map<string, number[]> {
    const name = text(args, 'client');
    const client = this.vaultOf(args).clients.get(name);
    if (client === undefined) throw new Error(`vault client \`${name}\` is not loaded`);
    return client;
  }

  private static copyClients(clients: VaultClients): VaultClients {
    return new Map([...clients].map(([name, records]) => [name, new Map(records)]));
  }

  private windowOf(caller: string, args: Args): WindowState {
    const label = optionalText(args, 'label') ?? caller;
    const state = this.windows.get(label);
    if (state === undefined) throw new Error(`no window \`${label}\``);
    return state;
  }

  private builtIn(label: string, cmd: string, args: Args): unknown {
    switch (cmd) {
      case 'app|version':
        return this.version;
      case 'app|name':
        return 'quavely';
      case 'app|identifier':
        return 'fr.vantorelworks.quavely';

      case 'autostart|enable':
        this.autostart = true;
        return null;
      case 'autostart|disable':
        this.autostart = false;
        return null;
      case 'autostart|is_enabled':
        return this.autostart;

      case 'deep_link|get_current':
        return this.deepLinks;
      case 'dialog|message':
        text(args, 'message');
        return null;
      case 'os|platform':
        return this.platform;
      case 'process|exit':
      case 'process|restart':
        return null;

      case 'updater|check': {
        const offer = this.updater.offer;
        this.updater.held.clear();
        if (offer === null) return null;
        const rid = this.nextRid++;
        this.updater.held.set(rid, { ...offer });
        return {
          rid,
          available: true,
          currentVersion: this.version,
          version: offer.version,
          date: offer.date ?? null,
          body: offer.body ?? null,
        };
      }

      case 'opener|open_url': {
        const url = text(args, 'url');
        if (!OPENABLE.some((scheme) => url.toLowerCase().startsWith(scheme))) {
          throw new Error(`refusing to open \`${url}\`: only mailto:, tel:, http: and https: URLs`);
        }
        return null;
      }

      case 'event|listen':
      case 'event|unlisten': {
        const name = text(args, 'event');
        if (name === '') throw new Error('an event name is required');
        if (cmd === 'event|listen') this.pageListen(label, name);
        else this.pageUnlisten(label, name);
        return null;
      }
      case 'event|emit': {
        const name = text(args, 'event');
        if (name === '') throw new Error('an event name is required');
        this.emit(name, args.payload);
        return null;
      }
      case 'event|emit_to': {
        const target = text(args, 'target');
        const name = text(args, 'event');
        if (target === '') throw new Error('a window label is required');
        if (name === '') throw new Error('an event name is required');
        this.emitTo(target, name, args.payload);
        return null;
      }

      case 'path|resolve_directory':
        if (text(args, 'directory') !== 'appData') {
          throw new Error(`unknown directory \`${String(args.directory)}\``);
        }
        return this.appDataDir;
      case 'path|join':
        return normalizePath(texts(args, 'paths').join('/'));
      case 'path|resolve':
        // Relative parts start from the app data folder, the fake's working folder.
        return texts(args, 'paths').reduce(
          (acc, p) => normalizePath(p.startsWith('/') ? p : `${acc}/${p}`),
          this.appDataDir,
        );
      case 'path|basename': {
        const base = basenameOf(text(args, 'path'));
        const ext = optionalText(args, 'ext');
        return ext !== undefined && ext !== base && base.endsWith(ext) ? base.slice(0, -ext.length) : base;
      }
      case 'path|dirname':
        return dirnameOf(text(args, 'path'));
      case 'path|extname':
        return extnameOf(text(args, 'path'));
      case 'path|is_absolute':
        return text(args, 'path').startsWith('/');
      case 'path|normalize':
        return normalizePath(text(args, 'path'));

      case 'store|load':
        return this.store(text(args, 'path')).rid;
      case 'store|get_store':
        return this.stores.get(text(args, 'path'))?.rid ?? null;
      case 'store|get': {
        const { data } = this.storeOf(args);
        const key = text(args, 'key');
        return { exists: data.has(key), value: data.get(key) ?? null };
      }
      case 'store|set': {
        const store = this.storeOf(args);
        const key = text(args, 'key');
        if (!('value' in args)) throw new Error('`value` is required');
        store.data.set(key, args.value);
        this.notifyStore(store, key, true);
        return null;
      }
      case 'store|has':
        return this.storeOf(args).data.has(text(args, 'key'));
      case 'store|delete': {
        const store = this.storeOf(args);
        const key = text(args, 'key');
        if (!store.data.delete(key)) return false;
        this.notifyStore(store, key, false);
        return true;
      }
      case 'store|clear': {
        const store = this.storeOf(args);
        const keys = [...store.data.keys()];
        store.data.clear();
        for (const key of keys) this.notifyStore(store, key, false);
        return null;
      }
      case 'store|reset':
        this.storeOf(args).data.clear();
        return null;
      case 'store|reload':
      case 'store|save':
        this.storeOf(args);
        return null;
      case 'store|keys':
        return [...this.storeOf(args).data.keys()];
      case 'store|values':
        return [...this.storeOf(args).data.values()];
      case 'store|entries':
        return [...this.storeOf(args).data.entries()];
      case 'store|length':
        return this.storeOf(args).data.size;

      case 'reset_vault':
        this.vaultFiles.delete(`${this.appDataDir}/vault.hold`);
        return null;
      case 'vault|initialize': {
        const path = text(args, 'path');
        const password = text(args, 'password');
        const open = [...this.vaults.values()].find((v) => v.path === path);
        if (open !== undefined) {
          if (open.password !== password) throw new Error('the vault is open with another password');
          return open.rid;
        }
        const file = this.vaultFiles.get(path);
        if (file !== undefined && file.password !== password) {
          throw new Error('vault file cannot be decrypted (wrong password or damaged file)');
        }
        const rid = this.nextRid++;
        this.vaults.set(rid, { rid, path, password, clients: FakeCore.copyClients(file?.clients ?? new Map()) });
        return rid;
      }
      case 'vault|load_client':
        this.vaultClient(args);
        return null;
      case 'vault|create_client': {
        const name = text(args, 'client');
        const { clients } = this.vaultOf(args);
        if (clients.has(name)) throw new Error(`vault client \`${name}\` already exists`);
        clients.set(name, new Map());
        return null;
      }
      case 'vault|get_store_record':
        return this.vaultClient(args).get(text(args, 'key')) ?? null;
      case 'vault|save_store_record': {
        const value = args.value;
        if (!Array.isArray(value) || !value.every((b) => Number.isInteger(b) && b >= 0 && b <= 255)) {
          throw new Error('argument `value` must be a list of byte values');
        }
        this.vaultClient(args).set(text(args, 'key'), value as number[]);
        return null;
      }
      case 'vault|remove_store_record': {
        const client = this.vaultClient(args);
        const key = text(args, 'key');
        const value = client.get(key) ?? null;
        client.delete(key);
        return value;
      }
      case 'vault|save': {
        const vault = this.vaultOf(args);
        this.vaultFiles.set(vault.path, { password: vault.password, clients: FakeCore.copyClients(vault.clients) });
        return null;
      }

      case 'webview|create_webview_window': {
        const newLabel = text(args, 'label');
        const url = text(args, 'url');
        if (newLabel === '') throw new Error('a window label is required');
        if (this.windows.has(newLabel)) throw new Error(`a window labelled \`${newLabel}\` already exists`);
        this.addWindow(newLabel, url, args);
        return null;
      }
      case 'webview|get_all_webviews':
      case 'window|get_all_windows':
        return [...this.windows.keys()];

      case 'window|title':
        return this.windowOf(label, args).title;
      case 'window|is_visible':
        return this.windowOf(label, args).visible;
      case 'window|is_focused':
        return this.windowOf(label, args).focused;
      case 'window|is_decorated':
        return this.windowOf(label, args).decorated;
      case 'window|is_resizable':
        return this.windowOf(label, args).resizable;
      case 'window|is_always_on_top':
        return this.windowOf(label, args).alwaysOnTop;
      case 'window|inner_size':
      case 'window|outer_size': {
        const w = this.windowOf(label, args);
        return { width: Math.round(w.width * w.scaleFactor), height: Math.round(w.height * w.scaleFactor) };
      }
      case 'window|scale_factor':
        return this.windowOf(label, args).scaleFactor;
      case 'window|center':
      case 'window|start_dragging':
        this.windowOf(label, args);
        return null;
      case 'window|set_focus': {
        const target = this.windowOf(label, args);
        for (const w of this.windows.values()) w.focused = w === target;
        return null;
      }
      case 'window|close':
        this.destroyWindow(this.windowOf(label, args).label);
        return null;
      case 'window|set_always_on_top':
        this.windowOf(label, args).alwaysOnTop = bool(args, 'alwaysOnTop');
        return null;
      case 'window|set_size': {
        const w = this.windowOf(label, args);
        w.width = num(args, 'width');
        w.height = num(args, 'height');
        return null;
      }
      case 'window|set_title':
        this.windowOf(label, args).title = text(args, 'title');
        return null;

      default:
        throw new Error(`\`${cmd}\` is not implemented by the fake core: script it with reply()`);
    }
  }
}

export interface FakeShellOptions extends FakeCoreOptions {
  /** This page's window label; default "main". */
  label?: string;
  /** Share one core between pages; a new one otherwise. */
  core?: FakeCore;
}

// What the shell defines in the page; declared here so this file stands alone.
interface ShellGlobals {
  __QUAVELY__?: { event(name: string, payload: unknown, target: string): void };
  __QUAVELY_LABEL__?: string;
}

interface RequestData {
  quavelyIpc: 'request';
  id: number;
  message: string;
}

function isRequest(data: unknown): data is RequestData {
  if (typeof data !== 'object' || data === null) return false;
  const d = data as Record<string, unknown>;
  return d.quavelyIpc === 'request' && typeof d.id === 'number' && typeof d.message === 'string';
}

/** Binds the current `window` to a fake core, as the shell's relay and event delivery would. */
export class FakeShell {
  readonly core: FakeCore;
  readonly label: string;
  private disconnect: (() => void) | null = null;

  private readonly onMessage = (event: MessageEvent): void => {
    const data: unknown = event.data;
    if (!isRequest(data)) return;
    void this.core.handle(this.label, data.message).then((reply) => {
      // Dispatched rather than posted: some DOMs leave `source` unset on postMessage.
      window.dispatchEvent(
        new MessageEvent('message', { data: { quavelyIpc: 'reply', id: data.id, ...reply }, source: window }),
      );
    });
  };

  constructor(options: FakeShellOptions = {}) {
    this.label = options.label ?? 'main';
    this.core = options.core ?? new FakeCore({ ...options, windows: options.windows ?? [this.label] });
    if (!this.core.windows.has(this.label)) this.core.addWindow(this.label, '/');
  }

  get calls(): FakeCall[] {
    return this.core.calls;
  }

  get installed(): boolean {
    return this.disconnect !== null;
  }

  install(): this {
    if (this.disconnect !== null) return this;
    const page = window as unknown as ShellGlobals;
    const previousLabel = page.__QUAVELY_LABEL__;
    page.__QUAVELY_LABEL__ = this.label;
    window.addEventListener('message', this.onMessage);
    const stop = this.core.connect(this.label, (name, payload, target) => {
      page.__QUAVELY__?.event(name, payload, target);
    });
    this.disconnect = () => {
      stop();
      window.removeEventListener('message', this.onMessage);
      if (previousLabel === undefined) delete page.__QUAVELY_LABEL__;
      else page.__QUAVELY_LABEL__ = previousLabel;
    };
    return this;
  }

  uninstall(): void {
    this.disconnect?.();
    this.disconnect = null;
  }
}

/** A fake shell for the current window, already answering. */
export function installFakeShell(options: FakeShellOptions = {}): FakeShell {
  return new FakeShell(options).install();
}

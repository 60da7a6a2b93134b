import type { FakeCore } from './fakeShell';
import { PROVIDER_FILE } from '../../src/services/provider';
import { SETTINGS_FILE } from '../../src/services/settings';

export interface StoreSeed {
  settings?: Record<string, unknown>;
  provider?: Record<string, unknown>;
}

/**
 * Opens both store files in the fake core, always in the same order, and fills
 * them without notifications. The bridge keeps each store's resource id for
 * the whole test file while every test gets a new core: the fixed order gives
 * each file the same id in every core.
 */
export function seedStores(core: FakeCore, seed: StoreSeed = {}): void {
  const settings = core.store(SETTINGS_FILE);
  const provider = core.store(PROVIDER_FILE);
  for (const [key, value] of Object.entries(seed.settings ?? {})) settings.data.set(key, value);
  for (const [key, value] of Object.entries(seed.provider ?? {})) provider.data.set(key, value);
}

/** The store operations the page made, as `operation key`, in order. */
export function storeWrites(core: FakeCore): string[] {
  return core.calls
    .filter((c) => ['store|set', 'store|save', 'store|delete'].includes(c.cmd))
    .map((c) => (typeof c.args.key === 'string' ? `${c.cmd} ${c.args.key}` : c.cmd));
}

import { autostart } from '../bridge';
import { getPlatform } from './platform';
import { getSettingsStore, setStartAtLogin } from './settings';

export function setLaunchAtLogin(enabled: boolean): Promise<void> {
  return enabled ? autostart.enable() : autostart.disable();
}

/**
 * Brings the launch-at-login service in line with `start-at-login` (macOS
 * only). A first start has no stored choice: the program then launches at
 * login, and says so in the settings. Failures end the sync and reach the caller.
 */
export async function syncLaunchAtLogin(): Promise<void> {
  if ((await getPlatform()) !== 'macos') return;
  const stored = await (await getSettingsStore()).get('start-at-login');
  if (stored === undefined || stored === null) {
    await setLaunchAtLogin(true);
    await setStartAtLogin(true);
    return;
  }
  await setLaunchAtLogin(Boolean(stored));
}

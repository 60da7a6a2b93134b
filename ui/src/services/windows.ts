import { AppWindow, createWindow, getCurrentWindow } from '../bridge';
import { translate } from '../i18n';
import { msg } from '../locales/keys';

export interface WindowEntry {
  label: string;
  route: string;
  /** Logical pixels. */
  width: number;
  height: number;
  /** Message key of the title. */
  title: string;
  alwaysOnTop?: boolean;
}

// The windows pages open. `main` is created by the program with its own
// untranslated title, so it is not here.
export const WINDOWS = {
  settings: { label: 'settings', route: '/settings/global', width: 800, height: 660, title: msg('Settings') },
  wizard: { label: 'wizard', route: '/wizard/step-1', width: 800, height: 660, title: msg('Wizard') },
  store: { label: 'store', route: '/store', width: 1024, height: 768, title: msg('Store') },
  updater: {
    label: 'updater',
    route: '/updater',
    width: 440,
    height: 220,
    title: msg('Update'),
    alwaysOnTop: true,
  },
} satisfies Record<string, WindowEntry>;

/** The title key of the window `label`, if pages give it a translated title. */
export function titleKeyOf(label: string): string | undefined {
  return Object.values(WINDOWS).find((entry) => entry.label === label)?.title;
}

// One open at a time per label, so a second press waits for the first and
// then finds the window instead of racing it to create a second one.
const opening = new Map<string, Promise<void>>();

async function focusOrCreate(entry: WindowEntry, route: string): Promise<void> {
  const existing = await AppWindow.getByLabel(entry.label);
  if (existing !== null) {
    // Left where and as it is: no reload, no move, no resize.
    await existing.setFocus();
    return;
  }
  let created: AppWindow;
  try {
    created = await createWindow(entry.label, {
      url: route,
      title: translate(entry.title),
      width: entry.width,
      height: entry.height,
      alwaysOnTop: entry.alwaysOnTop ?? false,
      decorations: false,
      resizable: false,
      shadow: false,
      transparent: true,
    });
  } catch (err) {
    console.error('failed to create window', err);
    return;
  }
  await created.center();
}

function open(entry: WindowEntry, route: string = entry.route): Promise<void> {
  const run = () => focusOrCreate(entry, route);
  const next = (opening.get(entry.label) ?? Promise.resolve()).then(run, run);
  opening.set(entry.label, next);
  return next;
}

export const openSettingsWindow = () => open(WINDOWS.settings);
export const openWizardWindow = () => open(WINDOWS.wizard);
export const openStoreWindow = () => open(WINDOWS.store);

export function openUpdaterWindow(mode: string): Promise<void> {
  const query = new URLSearchParams({ mode });
  return open(WINDOWS.updater, `${WINDOWS.updater.route}?${query}`);
}

export function closeCurrentWindow(): Promise<void> {
  return getCurrentWindow().close();
}

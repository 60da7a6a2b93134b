import { msg } from '../../locales/keys';

/** An entry of the settings sidebar: a settings page, or the theme store window. */
export type NavigationEntry =
  | { label: string; id: string; to: string }
  | { label: string; id?: undefined; action: 'theme-store' };

export interface NavigationSection {
  heading: string;
  entries: NavigationEntry[];
}

export const NAVIGATION: readonly NavigationSection[] = [
  {
    heading: msg('Widget'),
    entries: [
      { label: msg('Global settings'), id: 'global', to: '/settings/global' },
      { label: msg('Music provider'), id: 'provider', to: '/settings/provider' },
    ],
  },
  {
    heading: msg('Appearance'),
    entries: [
      { label: msg('Player theme'), id: 'theme', to: '/settings/theme' },
      // Another window, never a page of this one: it has no id and is never active.
      { label: msg('Theme store'), action: 'theme-store' },
    ],
  },
  { heading: msg('Streaming'), entries: [{ label: msg('Twitch'), id: 'streaming', to: '/settings/streaming' }] },
  { heading: msg('Help'), entries: [{ label: msg('FAQ'), id: 'faq', to: '/settings/faq' }] },
  { heading: msg('Advanced'), entries: [{ label: msg('Data'), id: 'data', to: '/settings/data' }] },
];

/** The id of the entry for `path`: the one equal to its last segment ("global" for a path ending in "/"), if any. */
export function activeEntryId(path: string, sections: readonly NavigationSection[] = NAVIGATION): string | undefined {
  const last = path.slice(path.lastIndexOf('/') + 1);
  const wanted = last === '' ? 'global' : last;
  return sections.flatMap((section) => section.entries).find((entry) => entry.id === wanted)?.id;
}

import type { Component } from 'vue';

import DefaultLayout from './DefaultLayout.vue';
import DialogLayout from './DialogLayout.vue';
import SettingsLayout from './SettingsLayout.vue';
import WindowLayout from './WindowLayout.vue';

export const LAYOUTS = {
  default: DefaultLayout,
  dialog: DialogLayout,
  settings: SettingsLayout,
  window: WindowLayout,
} satisfies Record<string, Component>;

export type LayoutName = keyof typeof LAYOUTS;

import type { Component } from 'vue';

import DefaultLayout from './DefaultLayout.vue';
import DialogLayout from './DialogLayout.vue';
import WindowLayout from './WindowLayout.vue';

// The `settings` layout joins these with the settings pages.
export const LAYOUTS = {
  default: DefaultLayout,
  dialog: DialogLayout,
  window: WindowLayout,
} satisfies Record<string, Component>;

export type LayoutName = keyof typeof LAYOUTS;

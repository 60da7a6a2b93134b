import { createRouter, createWebHistory, type RouteRecordRaw } from 'vue-router';

import type { LayoutName } from './layouts';

declare module 'vue-router' {
  interface RouteMeta {
    /**
     * The layout the root component puts around the page ("default" when
     * unset). `false` for a page that wraps itself in its layout to fill the
     * layout's named slots (the `window` layout's `overlay`, the `settings`
     * layout's `content`).
     */
    layout?: LayoutName | false;
  }
}

// Every page is loaded the first time its route is shown.
export const routes: RouteRecordRaw[] = [
  { path: '/', name: 'index', component: () => import('./pages/IndexPage.vue') },

  // The settings window's pages draw the `settings` frame themselves, most through `SettingsPage`.
  { path: '/login', name: 'login', component: () => import('./pages/LoginPage.vue'), meta: { layout: false } },
  {
    path: '/settings/global',
    name: 'global',
    component: () => import('./pages/settings/GlobalPage.vue'),
    meta: { layout: false },
  },
  {
    path: '/settings/provider',
    name: 'provider',
    component: () => import('./pages/settings/ProviderPage.vue'),
    meta: { layout: false },
  },
  {
    path: '/settings/theme',
    name: 'theme',
    component: () => import('./pages/settings/ThemePage.vue'),
    meta: { layout: false },
  },
  {
    path: '/settings/streaming',
    name: 'streaming',
    component: () => import('./pages/settings/StreamingPage.vue'),
    meta: { layout: false },
  },
  { path: '/settings/data', name: 'data', component: () => import('./pages/settings/DataPage.vue'), meta: { layout: false } },
  { path: '/settings/faq', name: 'faq', component: () => import('./pages/settings/FaqPage.vue'), meta: { layout: false } },

  // The other settings pages, wizard and store (`window`), updater
  // (`dialog`) pages are added here as they arrive.

  // The update window (query `mode`).
  { path: '/updater', name: 'updater', component: () => import('./pages/UpdaterPage.vue'), meta: { layout: 'dialog' } },

  // Last: whatever no route above matches.
  { path: '/:pathMatch(.*)*', name: 'not-found', component: () => import('./pages/NotFoundPage.vue') },
];

export const router = createRouter({
  history: createWebHistory('/'),
  routes,
});

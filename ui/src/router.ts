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

  // The store's pages draw the `window` layout themselves, to fill its `overlay` slot.
  { path: '/store', name: 'store', component: () => import('./pages/store/StorePage.vue'), meta: { layout: false } },
  {
    path: '/store/:slug',
    name: 'store-slug',
    component: () => import('./pages/store/[slug].vue'),
    meta: { layout: false },
  },

  // The onboarding wizard's steps, each in the `window` layout.
  ...(
    [
      ['wizard-step-1', '/wizard/step-1', () => import('./pages/wizard/Step1Page.vue')],
      ['wizard-step-2', '/wizard/step-2', () => import('./pages/wizard/Step2Page.vue')],
      ['wizard-step-3', '/wizard/step-3', () => import('./pages/wizard/Step3Page.vue')],
      ['wizard-step-4', '/wizard/step-4', () => import('./pages/wizard/Step4Page.vue')],
      ['wizard-audio-permission', '/wizard/audio-permission', () => import('./pages/wizard/AudioPermissionPage.vue')],
      ['wizard-step-5', '/wizard/step-5', () => import('./pages/wizard/Step5Page.vue')],
      ['wizard-step-6', '/wizard/step-6', () => import('./pages/wizard/Step6Page.vue')],
      ['wizard-step-7', '/wizard/step-7', () => import('./pages/wizard/Step7Page.vue')],
      ['wizard-step-8', '/wizard/step-8', () => import('./pages/wizard/Step8Page.vue')],
    ] as const
  ).map(([name, path, component]): RouteRecordRaw => ({ path, name, component, meta: { layout: 'window' } })),

  // The updater's page (`dialog`) is added here as it arrives.

  // The update window (query `mode`).
  { path: '/updater', name: 'updater', component: () => import('./pages/UpdaterPage.vue'), meta: { layout: 'dialog' } },

  // Last: whatever no route above matches.
  { path: '/:pathMatch(.*)*', name: 'not-found', component: () => import('./pages/NotFoundPage.vue') },
];

export const router = createRouter({
  history: createWebHistory('/'),
  routes,
});

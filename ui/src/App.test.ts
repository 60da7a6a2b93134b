import { createApp, nextTick } from 'vue';
import { describe, expect, it } from 'vitest';

import App from './App.vue';
import { router } from './router';

describe('routes', () => {
  it.each([
    ['/', '#container', 'quavely'],
    ['/settings/global', '.not-found', 'Page not found'],
  ])('%s shows %s', async (path, selector, text) => {
    const root = document.createElement('div');
    const app = createApp(App).use(router);
    await router.push(path);
    app.mount(root);
    await nextTick();
    expect(root.querySelector(selector)?.textContent).toBe(text);
    app.unmount();
  });
});

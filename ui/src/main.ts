// First: the page-wide settings (zod without eval) before any other module runs.
import './config';

import ui from '@nuxt/ui/vue-plugin';
import { createApp } from 'vue';

import App from './App.vue';
import { installEventEntry } from './bridge';
import { installAnalytics } from './services/analytics';
import { i18n } from './i18n';
import { setUpLanguage } from './i18n/setup';
import { router } from './router';

// Before anything mounts, so no event the shell delivers finds the entry missing.
installEventEntry();
installAnalytics();

const app = createApp(App).use(router).use(i18n).use(ui);

// The stored language is in place before the first text is shown.
void setUpLanguage().then(() => app.mount('#app'));

import { createApp } from 'vue';

import App from './App.vue';
import './assets/base.css';
import { installEventEntry } from './bridge';
import { router } from './router';

// Before anything mounts, so no event the shell delivers finds the entry missing.
installEventEntry();

createApp(App).use(router).mount('#app');

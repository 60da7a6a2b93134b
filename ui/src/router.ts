import { createRouter, createWebHistory } from 'vue-router';

import NotFoundPage from './pages/NotFoundPage.vue';
import PlaceholderPage from './pages/PlaceholderPage.vue';

export const router = createRouter({
  history: createWebHistory('/'),
  routes: [
    { path: '/', component: PlaceholderPage },
    { path: '/:pathMatch(.*)*', component: NotFoundPage },
  ],
});

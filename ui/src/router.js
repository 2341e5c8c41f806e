import { createRouter, createWebHashHistory } from 'vue-router'

// Each page module is loaded the first time its route is shown.
export const ROUTES = [
  {
    path: '/',
    name: 'Dashboard',
    component: () => import('./pages/Dashboard.vue'),
    meta: { title: 'Dashboard' },
  },
]

export function createAppRouter(history = createWebHashHistory()) {
  return createRouter({ history, routes: ROUTES })
}

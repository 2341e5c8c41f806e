import { createRouter, createWebHashHistory } from 'vue-router'

// Each page module is loaded the first time its route is shown. The titles
// stay with the routes; nothing shows them.
export const ROUTES = [
  { path: '/', name: 'Dashboard', component: () => import('./pages/Dashboard.vue'), meta: { title: 'Dashboard' } },
  { path: '/fetcher', name: 'FaceFetcher', component: () => import('./pages/FaceFetcher.vue'), meta: { title: 'Face Fetcher' } },
  { path: '/lookup', name: 'PlayerLookup', component: () => import('./pages/PlayerLookup.vue'), meta: { title: 'Player Lookup' } },
  { path: '/faces', name: 'CommunityFaces', component: () => import('./pages/CommunityFaces.vue'), meta: { title: 'Community Faces' } },
  { path: '/favorites', name: 'Favorites', component: () => import('./pages/Favorites.vue'), meta: { title: 'Saved Favorites' } },
  { path: '/settings', name: 'Settings', component: () => import('./pages/Settings.vue'), meta: { title: 'Settings' } },
  { path: '/checklist', name: 'Checklist', component: () => import('./pages/Checklist.vue'), meta: { title: 'Checklist' } },
  { path: '/timers', name: 'Timers', component: () => import('./pages/Timers.vue'), meta: { title: 'Timers' } },
  {
    path: '/tools',
    name: 'Tools',
    component: () => import('./pages/Tools.vue'),
    meta: { title: 'Tools' },
    children: [
      { path: 'gear-enhancement', name: 'GearEnhancement', component: () => import('./pages/tools/GearEnhancement.vue'), meta: { title: 'Gear Enhancement' } },
      { path: 'martial-arts', name: 'MartialArts', component: () => import('./pages/tools/MartialArts.vue'), meta: { title: 'Martial Arts Upgrade' } },
      { path: 'mystic-upgrade', name: 'MysticUpgrade', component: () => import('./pages/tools/MysticUpgrade.vue'), meta: { title: 'Mystic Skill Upgrade' } },
    ],
  },
  { path: '/map', name: 'Map', component: () => import('./pages/Map.vue'), meta: { title: 'Map' } },
  { path: '/credits', name: 'Credits', component: () => import('./pages/Credits.vue'), meta: { title: 'Credits' } },
]

export function createAppRouter(history = createWebHashHistory()) {
  return createRouter({ history, routes: ROUTES })
}

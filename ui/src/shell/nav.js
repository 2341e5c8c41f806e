import { BookOpen, Globe, Heart, House, ListTodo, ScanFace, Search, Settings, Sparkles, Timer, Wrench } from 'lucide-vue-next'

// The sidebar, in display order.
export const NAV_GROUPS = [
  {
    title: 'Platform',
    items: [
      { label: 'Dashboard', path: '/', icon: House },
      { label: 'Checklist', path: '/checklist', icon: ListTodo },
      { label: 'Timers', path: '/timers', icon: Timer },
    ],
  },
  {
    title: 'Tools',
    items: [
      { label: 'Face Fetcher', path: '/fetcher', icon: ScanFace },
      { label: 'Player Lookup', path: '/lookup', icon: Search },
      { label: 'Calculators', path: '/tools', icon: Wrench },
      { label: 'Map', path: '/map', icon: Globe },
    ],
  },
  {
    title: 'Community',
    items: [
      { label: 'Community Faces', path: '/faces', icon: Sparkles },
      { label: 'Saved Favorites', path: '/favorites', icon: Heart },
    ],
  },
  {
    title: 'Config',
    items: [
      { label: 'Settings', path: '/settings', icon: Settings },
      { label: 'Credits', path: '/credits', icon: BookOpen },
    ],
  },
]

// The item marked for a route path: only an exact match counts, so the
// calculator pages below /tools mark none.
export function isNavItemActive(item, routePath) {
  return item.path === routePath
}

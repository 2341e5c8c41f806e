import { describe, expect, it } from 'vitest'
import { pageName } from './page_name.js'
import { NAV_GROUPS, isNavItemActive } from './nav.js'

describe('status bar page name', () => {
  it.each([
    ['/', 'Dashboard'],
    ['/tools/martial-arts', 'Martial Arts'],
    ['/tools/gear-enhancement', 'Gear Enhancement'],
    ['/tools/mystic-upgrade', 'Mystic Upgrade'],
    ['/favorites', 'Favorites'],
    ['/fetcher', 'Fetcher'],
    ['/tools', 'Tools'],
    ['/tools/', 'Ready'],
    ['/no-such-long-page', 'No Such-long-page'],
    ['/x/unknown', 'Unknown'],
  ])('%s -> %s', (path, name) => {
    expect(pageName(path)).toBe(name)
  })
})

describe('sidebar', () => {
  const active = (path) =>
    NAV_GROUPS.flatMap((g) => g.items)
      .filter((item) => isNavItemActive(item, path))
      .map((item) => item.label)

  it('holds the ten items in their groups', () => {
    expect(NAV_GROUPS.map((g) => [g.title, g.items.map((i) => i.path)])).toEqual([
      ['Platform', ['/', '/checklist', '/timers']],
      ['Tools', ['/fetcher', '/lookup', '/tools', '/map']],
      ['Community', ['/faces', '/favorites']],
      ['Config', ['/settings', '/credits']],
    ])
  })

  it.each([
    ['/', ['Dashboard']],
    ['/tools', ['Calculators']],
    ['/tools/martial-arts', []],
    ['/favorites', ['Saved Favorites']],
    ['/nowhere', []],
  ])('marks on %s: %j', (path, labels) => {
    expect(active(path)).toEqual(labels)
  })
})

import { describe, expect, it } from 'vitest'
import { MAP_SITES, mapSiteUrl } from './map_sites.js'

describe('map sites', () => {
  it('lists the English site, then the Chinese one', () => {
    expect(MAP_SITES.map((s) => [s.id, s.label.slice(-5)])).toEqual([
      ['english', ' (EN)'],
      ['chinese', ' (CN)'],
    ])
  })

  it('shows the selected site, or the first for an unknown id', () => {
    expect(mapSiteUrl('chinese')).toBe(MAP_SITES[1].url)
    expect(mapSiteUrl('english')).toBe(MAP_SITES[0].url)
    expect(mapSiteUrl('atlantis')).toBe(MAP_SITES[0].url)
  })
})

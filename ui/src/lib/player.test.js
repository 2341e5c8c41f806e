import { describe, expect, it } from 'vitest'
import { formatJoined, playerView } from './player.js'

const opts = { locale: 'en-US', timeZone: 'UTC' }

describe('playerView', () => {
  it('formats a full profile', () => {
    const view = playerView(
      {
        body_type: 1,
        is_online: true,
        school_name: 'Cloud Sect',
        level: 42,
        max_xiuwei_kungfu: 1234567,
        online_time: 5_401_800, // 1500.5 h
        create_time: 1741305600, // 2025-03-07
        oversea_tag: 'EU',
        device_name: 'PC',
        steam_account_id: '76561198000001234',
        has_disease: true,
      },
      opts,
    )
    expect(view).toEqual({
      gender: 'Male',
      online: true,
      school: 'Cloud Sect',
      level: 'Level 42',
      power: '1,234,567 Power',
      playTime: '1,501',
      joined: 'Mar 7, 2025',
      region: 'EU',
      device: 'PC',
      steam: { text: '..1234', href: 'https://steamcommunity.com/profiles/76561198000001234' },
      afflicted: true,
    })
  })

  it('falls back for every absent field', () => {
    expect(playerView({}, opts)).toEqual({
      gender: 'Female',
      online: false,
      school: 'Unknown',
      level: 'Level 0',
      power: '0 Power',
      playTime: '0',
      joined: 'Unknown',
      region: 'Global',
      device: 'N/A',
      steam: null,
      afflicted: false,
    })
  })

  it.each([[0], [2], ['1'], [null]])('body_type %j is Female', (body_type) => {
    expect(playerView({ body_type }, opts).gender).toBe('Female')
  })

  it('groups by the given locale', () => {
    expect(playerView({ max_xiuwei_kungfu: 1234567 }, { locale: 'de-DE' }).power).toBe('1.234.567 Power')
  })

  it('links a numeric platform id too', () => {
    expect(playerView({ steam_account_id: 98765 }, opts).steam.text).toBe('..8765')
  })
})

describe('formatJoined', () => {
  it('reads UNIX seconds as an English short date', () => {
    expect(formatJoined(0, 'UTC')).toBe('Jan 1, 1970')
    expect(formatJoined('not a time', 'UTC')).toBe('Unknown')
  })
})

import { describe, expect, it } from 'vitest'
import { EVENT_COUNTDOWNS, TIMER_DEFINITIONS } from '../data/timers.js'
import { buildCountdownRows, buildTimerRows, endInstant, formatTimeLeft, notificationPayload, tickRows } from './timers.js'

describe('formatTimeLeft', () => {
  it.each([
    [0, '0h 0m 0s'],
    [-5000, '0h 0m 0s'],
    [NaN, '0h 0m 0s'],
    [999, '0h 0m 0s'],
    [3661_000, '1h 1m 1s'],
    [86399_999, '23h 59m 59s'],
    [86400_000, '1d 0h 0m'],
    [90061_000, '1d 1h 1m'],
    [10 * 86400_000 + 59_000, '10d 0h 0m'],
  ])('%d ms gives %s', (ms, text) => {
    expect(formatTimeLeft(ms)).toBe(text)
  })
})

describe('event countdowns', () => {
  const utc = (text) => Date.parse(text)

  it('holds 23 countdowns that all end by the season end', () => {
    expect(EVENT_COUNTDOWNS).toHaveLength(23)
    expect(new Set(EVENT_COUNTDOWNS.map((c) => c.id)).size).toBe(23)
    const last = Math.max(...EVENT_COUNTDOWNS.map((c) => endInstant(c.endsAt)))
    expect(last).toBe(utc('2026-02-06T21:00:00Z'))
  })

  it('leaves out ended countdowns and formats the rest', () => {
    const now = utc('2026-01-08T20:00:00Z')
    const rows = buildCountdownRows(EVENT_COUNTDOWNS, now)
    const byId = Object.fromEntries(rows.map((r) => [r.id, r]))
    expect(byId['event-lumina-guide-qinghe']).toBeUndefined() // ended 04:00 that day
    expect(byId['sect-velvet-shade-release']).toBeUndefined()
    expect(byId['bp-blade-out-vol2-collection']).toMatchObject({ timeLeft: '1h 0m 0s', target: 'end', expired: false })
    expect(byId['world-boss-nameless-general-release'].target).toBe('release')
    expect(byId['season-blade-out-s1'].timeLeft).toBe('29d 1h 0m')
    expect(rows.map((r) => r.id)).toEqual(
      EVENT_COUNTDOWNS.filter((c) => endInstant(c.endsAt) > now).map((c) => c.id),
    )
  })

  it('treats an end at now as ended', () => {
    const rows = buildCountdownRows(EVENT_COUNTDOWNS, utc('2026-01-29T21:00:00Z'))
    expect(rows.map((r) => r.id)).toEqual(['season-blade-out-s1', 'event-lumina-guide-kaifeng'])
  })

  it('is empty from 2026-02-06 21:00 UTC on', () => {
    expect(buildCountdownRows(EVENT_COUNTDOWNS, utc('2026-02-06T20:59:59Z'))).toHaveLength(1)
    expect(buildCountdownRows(EVENT_COUNTDOWNS, utc('2026-02-06T21:00:00Z'))).toEqual([])
  })

  it('keeps an expired countdown that is not removed automatically', () => {
    const kept = { id: 'x', label: 'X', description: 'd', endsAt: '2025-01-01T00:00:00Z', autoRemoveWhenExpired: false }
    expect(buildCountdownRows([kept], utc('2025-06-01T00:00:00Z'))).toEqual([
      { id: 'x', label: 'X', description: 'd', target: 'end', timeLeft: 'Expired', expired: true, end: utc('2025-01-01T00:00:00Z') },
    ])
  })

  it('reads a record end as UTC with month 1 as January and absent hour and minute as 0', () => {
    expect(endInstant({ year: 2026, month: 1, day: 8 })).toBe(utc('2026-01-08T00:00:00Z'))
  })
})

describe('timer rows', () => {
  it('labels rows from the definitions, falling back to the id, and counts down on ticks', () => {
    const now = Date.parse('2026-01-01T00:00:00Z')
    const rows = buildTimerRows(
      [
        { id: 'daily-reset', nextBoundary: '2026-01-01T21:00:00+00:00', isOpen: false },
        { id: 'unknown', nextBoundary: '2026-01-01T00:00:10Z', isOpen: true },
      ],
      TIMER_DEFINITIONS,
      now,
    )
    expect(rows.map((r) => [r.label, r.timeLeft, r.isOpen])).toEqual([
      ['Daily Reset', '21h 0m 0s', false],
      ['unknown', '0h 0m 10s', true],
    ])
    const countdowns = [{ timeLeft: 'Expired', expired: true, end: now - 1 }, { timeLeft: '', expired: false, end: now + 5000 }]
    tickRows(rows, countdowns, now + 11_000)
    expect(rows.map((r) => [r.timeLeft, r.isOpen])).toEqual([['20h 59m 49s', false], ['0h 0m 0s', true]])
    expect(countdowns.map((c) => c.timeLeft)).toEqual(['Expired', '0h 0m 0s'])
  })
})

describe('notification payload', () => {
  it('sends all 11 definitions with every id when ticked and none when unticked', () => {
    const on = notificationPayload(true, TIMER_DEFINITIONS)
    expect(on.timers).toHaveLength(11)
    expect(on.enabled_ids).toEqual(TIMER_DEFINITIONS.map((d) => d.id))
    expect(on.global_enabled).toBe(true)
    expect(notificationPayload(false, TIMER_DEFINITIONS)).toEqual({
      global_enabled: false,
      timers: TIMER_DEFINITIONS,
      enabled_ids: [],
    })
  })
})

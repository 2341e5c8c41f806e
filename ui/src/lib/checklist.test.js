import { describe, expect, it } from 'vitest'
import { computed, reactive } from 'vue'
import { CHECKLIST_TASKS } from '../data/checklist_tasks.js'
import { checklistSections, emptyPrefs, isDone, prefsFromAnswer, resetTasks, toggleDone, togglePin } from './checklist.js'

const ids = (tasks) => tasks.map((t) => t.id)
const byFrequency = (f) => CHECKLIST_TASKS.filter((t) => t.frequency === f).map((t) => t.id)

describe('task table', () => {
  it('holds the 58 tasks grouped by frequency in order, with unique ids', () => {
    expect(CHECKLIST_TASKS).toHaveLength(58)
    expect(new Set(ids(CHECKLIST_TASKS)).size).toBe(58)
    const runs = []
    for (const t of CHECKLIST_TASKS) {
      if (runs.at(-1)?.[0] !== t.frequency) runs.push([t.frequency, 0])
      runs.at(-1)[1]++
    }
    expect(runs).toEqual([
      ['daily', 12],
      ['weekly', 13],
      ['seasonal-daily', 5],
      ['seasonal-period', 13],
      ['seasonal-weekly', 15],
    ])
  })

  it('marks the 8 guide tasks and the seasonal ones', () => {
    const guides = CHECKLIST_TASKS.filter((t) => t.route)
    expect(guides.map((t) => [t.id, t.route, t.section])).toEqual([
      ['daily-chess', '/guides/chess-wins', 'top'],
      ['daily-trading-buy-goods', '/guides/trading', 'top'],
      ['daily-trading-check-prices', '/guides/trading', 'top'],
      ['daily-baths', '/guides/multi-day-rewards', 'top'],
      ['daily-well-of-heaven-training', '/guides/multi-day-rewards', 'top'],
      ['daily-gathering', '/guides/mystic-skill-materials', 'top'],
      ['daily-home-hair-combing', '/guides/multi-day-rewards', 'top'],
      ['weekly-trading-loop', '/guides/trading', 'top'],
    ])
    for (const t of CHECKLIST_TASKS) {
      const seasonal = t.frequency.startsWith('seasonal-')
      expect(t.seasonId).toBe(seasonal ? 'jade-table-s1' : undefined)
      if (seasonal) expect(t.importance).toBe('core')
      expect(t.expired).toBe(false)
      expect(t.description.length).toBeGreaterThan(0)
    }
  })
})

describe('sections', () => {
  it('puts daily and seasonal-daily tasks in the daily half, the rest in the weekly half', () => {
    const s = checklistSections(CHECKLIST_TASKS, emptyPrefs())
    expect(s.pinned).toEqual([])
    expect(ids(s.daily)).toEqual([...byFrequency('daily'), ...byFrequency('seasonal-daily')])
    expect(ids(s.weekly)).toEqual([
      ...byFrequency('weekly'),
      ...byFrequency('seasonal-period'),
      ...byFrequency('seasonal-weekly'),
    ])
  })

  it('shows a pinned task only in the pinned section, hidden or not, and drops hidden ones', () => {
    const prefs = prefsFromAnswer({
      pinned: { 'bp-weekly-arena-2': true, 'daily-energy': true },
      hidden: { 'daily-energy': true, 'daily-merchants': true },
    })
    const s = checklistSections(CHECKLIST_TASKS, prefs)
    expect(ids(s.pinned)).toEqual(['daily-energy', 'bp-weekly-arena-2']) // table order
    expect(ids(s.daily)).not.toContain('daily-energy')
    expect(ids(s.daily)).not.toContain('daily-merchants')
    expect(ids(s.weekly)).not.toContain('bp-weekly-arena-2')

    togglePin(prefs, 'bp-weekly-arena-2')
    const after = checklistSections(CHECKLIST_TASKS, prefs)
    expect(ids(after.weekly).at(-2)).toBe('bp-weekly-arena-2')
    togglePin(prefs, 'daily-energy')
    expect(ids(checklistSections(CHECKLIST_TASKS, prefs).daily)).not.toContain('daily-energy') // hidden again
  })
})

describe('reactive preferences', () => {
  it('recomputes the sections when a pin is added or removed', () => {
    const prefs = reactive(emptyPrefs())
    const pinned = computed(() => ids(checklistSections(CHECKLIST_TASKS, prefs).pinned))
    expect(pinned.value).toEqual([])
    togglePin(prefs, 'weekly-cap-coin')
    expect(pinned.value).toEqual(['weekly-cap-coin'])
    togglePin(prefs, 'weekly-cap-coin')
    expect(pinned.value).toEqual([])
  })
})

describe('preferences', () => {
  it('defaults every missing or malformed part and keeps what was stored', () => {
    expect(prefsFromAnswer(null)).toEqual(emptyPrefs())
    expect(prefsFromAnswer([1])).toEqual(emptyPrefs())
    expect(prefsFromAnswer({ pinned: [], hidden: 'x', completionCounts: null, defaultPinsApplied: 'yes' })).toEqual(emptyPrefs())
    expect(prefsFromAnswer({ hidden: { a: true }, defaultPinsApplied: true })).toEqual({
      pinned: {},
      hidden: { a: true },
      completionCounts: {},
      defaultPinsApplied: true,
    })
  })

  it('toggles a stored count of 3 to 0 and back to 1', () => {
    const prefs = prefsFromAnswer({ completionCounts: { 'daily-energy': 3 } })
    expect(isDone(prefs, 'daily-energy')).toBe(true)
    toggleDone(prefs, 'daily-energy')
    expect(prefs.completionCounts['daily-energy']).toBe(0)
    toggleDone(prefs, 'daily-energy')
    expect(prefs.completionCounts['daily-energy']).toBe(1)
  })
})

describe('resets', () => {
  const allDone = () => prefsFromAnswer({
    completionCounts: Object.fromEntries(CHECKLIST_TASKS.map((t) => [t.id, 1])),
    hidden: { 'daily-energy': true },
    pinned: { 'weekly-cap-coin': true },
  })
  const doneIds = (prefs) => CHECKLIST_TASKS.filter((t) => isDone(prefs, t.id)).map((t) => t.id)

  it('dailies zero daily and seasonal-daily counts only, pinned and hidden ones included', () => {
    const prefs = allDone()
    expect(resetTasks(CHECKLIST_TASKS, prefs, 'daily')).toBe(true)
    expect(doneIds(prefs)).toEqual([
      ...byFrequency('weekly'),
      ...byFrequency('seasonal-period'),
      ...byFrequency('seasonal-weekly'),
    ])
  })

  it('weeklies zero weekly and seasonal-weekly counts and leave seasonal-period ones', () => {
    const prefs = allDone()
    expect(resetTasks(CHECKLIST_TASKS, prefs, 'weekly')).toBe(true)
    expect(doneIds(prefs)).toEqual([
      ...byFrequency('daily'),
      ...byFrequency('seasonal-daily'),
      ...byFrequency('seasonal-period'),
    ])
  })

  it('reports no change when nothing of the kind was done', () => {
    const prefs = prefsFromAnswer({ completionCounts: { 'weekly-cap-coin': 1, 'daily-energy': 0 } })
    expect(resetTasks(CHECKLIST_TASKS, prefs, 'daily')).toBe(false)
    expect(prefs.completionCounts).toEqual({ 'weekly-cap-coin': 1, 'daily-energy': 0 })
  })
})

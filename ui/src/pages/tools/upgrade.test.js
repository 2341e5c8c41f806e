import { describe, expect, it } from 'vitest'
import { clampLevel, itemDisplayName, skillDisplayName } from './upgrade_common.js'
import { GEAR_LEVELS, GEAR_SLOTS, gearCost } from './gear_enhancement.js'
import { BREAKTHROUGHS, LEVEL_BANDS, MARTIAL_ARTS, martialCost } from './martial_arts.js'
import { MYSTIC_SKILLS, MYSTIC_TIERS, mysticCost } from './mystic_upgrade.js'

const slot = (name) => GEAR_SLOTS.find((s) => s.name === name)
const art = (label) => MARTIAL_ARTS.find((a) => a.label === label)
const named = (materials) => materials.map((m) => [m.name, m.amount])

describe('tables', () => {
  it('hold every record in order', () => {
    expect(GEAR_SLOTS).toHaveLength(8)
    expect(GEAR_SLOTS.every((s) => s.iconAssetId === s.id)).toBe(true)
    expect(GEAR_LEVELS.map((r) => r.level)).toEqual(Array.from({ length: 35 }, (_, i) => i + 1))
    expect(MARTIAL_ARTS).toHaveLength(12)
    expect(BREAKTHROUGHS).toHaveLength(9)
    expect(MYSTIC_TIERS).toHaveLength(4)
    // The bands cover 2..80 without a gap or an overlap.
    expect(LEVEL_BANDS).toHaveLength(19)
    LEVEL_BANDS.forEach((b, i) => expect(b.fromLevel).toBe(i === 0 ? 2 : LEVEL_BANDS[i - 1].toLevel + 1))
    expect(LEVEL_BANDS.at(-1).toLevel).toBe(80)
    const ids = MYSTIC_SKILLS.map((s) => s.id)
    expect(ids).toHaveLength(40)
    expect([...ids].sort()).toEqual(ids)
    const upgradeable = MYSTIC_SKILLS.filter((s) => s.upgradeable)
    expect(upgradeable).toHaveLength(23)
    expect(upgradeable.every((s) => s.materialItemId.startsWith('items.'))).toBe(true)
    expect(MYSTIC_SKILLS.filter((s) => !s.upgradeable).some((s) => 'materialItemId' in s)).toBe(false)
  })
})

describe('gear enhancement', () => {
  it('Left-Hand Weapon 0 to 35', () => {
    const r = gearCost(slot('Left-Hand Weapon'), 0, 35)
    expect(r.coin).toBe(285100)
    expect(named(r.materials)).toEqual([
      ['Oscillating Jade', 451],
      ['Raw Ore', 345],
      ['Lethal Crystal', 3],
      ['Cold Iron', 29],
    ])
  })

  it('Helm 0 to 5', () => {
    const r = gearCost(slot('Helm'), 0, 5)
    expect(r.coin).toBe(2600)
    expect(named(r.materials)).toEqual([
      ['Oscillating Jade', 16],
      ['Coarse Fur', 1],
      ['Bear Pelt', 1],
    ])
  })

  it.each([
    ['equal levels', 12, 12],
    ['target below current', 20, 3],
    ['both above the range', 40, 99],
  ])('%s costs nothing', (_, from, to) => {
    expect(gearCost(slot('Disc'), from, to)).toEqual({ coin: 0, materials: [] })
  })

  it('clamps the fields into 0..35', () => {
    expect(gearCost(slot('Armor'), 30, 40)).toEqual(gearCost(slot('Armor'), 30, 35))
    expect(gearCost(slot('Armor'), -5, 3)).toEqual(gearCost(slot('Armor'), 0, 3))
    expect(gearCost(slot('Armor'), '', 1).coin).toBe(200)
  })

  it('drops the fraction of a level', () => {
    expect(gearCost(slot('Pendant'), 3.9, 5.5)).toEqual(gearCost(slot('Pendant'), 3, 5))
  })

  it('names the slot materials of the later levels', () => {
    const r = gearCost(slot('Pendant'), 14, 15)
    expect(named(r.materials)).toEqual([['Oscillating Jade', 10], ['Dushan Jade', 5]])
    expect(r.coin).toBe(4000)
  })
})

describe('martial arts', () => {
  it('Nameless Sword 1 to 80', () => {
    const r = martialCost(art('Nameless Sword'), 1, 80)
    expect(r.coin).toBe(522400)
    expect(named(r.materials)).toEqual([
      ['Pine Resin Ointment', 250],
      ['Bellstrike Splendor Tips', 152],
      ['Scarlet Flame Ointment', 47],
    ])
    expect(r.breakthroughs.map((b) => b.atLevel)).toEqual([20, 30, 40, 50, 55, 60, 65, 70, 75])
  })

  it('1 to 20: coin only, with the breakthrough at 20', () => {
    const r = martialCost(art('Inkwell Fan'), 1, 20)
    expect(r.coin).toBe(9900)
    expect(r.materials).toEqual([])
    expect(r.breakthroughs).toEqual([{ atLevel: 20, coin: 2000 }])
  })

  it('29 to 30', () => {
    const r = martialCost(art('Vernal Umbrella'), 29, 30)
    expect(r.coin).toBe(1000)
    expect(named(r.materials)).toEqual([
      ['Tiger Bone Liquor', 1],
      ['Silkbind Jade Tips', 2],
      ['Bone Renewal Tonic', 2],
    ])
    expect(r.breakthroughs).toEqual([{ atLevel: 30, tips: 2, blueTier: 2 }])
  })

  it('a breakthrough at the current level is behind the player', () => {
    expect(martialCost(art('Panacea Fan'), 20, 21).breakthroughs).toEqual([])
    expect(martialCost(art('Panacea Fan'), 20, 21).coin).toBe(800)
  })

  it.each([
    [50, 10],
    [33, 33],
    [0, 1],
    [80, 200],
  ])('%i to %i costs nothing', (from, to) => {
    expect(martialCost(art('Mortal Rope Dart'), from, to)).toEqual({ coin: 0, materials: [], breakthroughs: [] })
  })

  it('clamps to 1..80, an empty field counting as 1', () => {
    expect(martialCost(art('Thundercry Blade'), '', 3).coin).toBe(200)
    expect(martialCost(art('Thundercry Blade'), 79, 120)).toEqual(martialCost(art('Thundercry Blade'), 79, 80))
    expect(martialCost(art('Thundercry Blade'), 79.7, 80.2).coin).toBe(40000)
  })
})

describe('mystic skills', () => {
  it.each([
    ['tier 1 rank 0 to tier 4 rank 10', [1, 0, 4, 10], [20, 40, 100, 200], 38],
    ['tier 1 rank 5 to tier 2 rank 3', [1, 5, 2, 3], [10, 12, 0, 0], 5],
    ['tier 1 rank 0 to tier 1 rank 10', [1, 0, 1, 10], [20, 0, 0, 0], 0],
    ['tier 2 rank 10 to tier 3 rank 0', [2, 10, 3, 0], [0, 0, 0, 0], 0],
    ['a lower target tier', [3, 2, 2, 9], [0, 0, 0, 0], 0],
    ['a lower target rank in one tier', [2, 7, 2, 4], [0, 0, 0, 0], 0],
    ['tier 3 rank 9 to tier 4 rank 0 crosses the breakthrough', [3, 9, 4, 0], [0, 0, 10, 0], 18],
    ['ranks above 10 count as 10', [1, 0, 1, 15], [20, 0, 0, 0], 0],
    ['empty and fractional fields', ['', '', 1, 2.8], [4, 0, 0, 0], 0],
  ])('%s', (_, args, iron, herbs) => {
    expect(mysticCost(...args)).toEqual({ iron, herbs })
  })
})

describe('display', () => {
  it.each([
    ['items.fat_tail_sheepskin', 'Fat Tail Sheepskin'],
    ['items.beautys_plume', 'Beautys Plume'],
    ['Oscillating Jade', 'Oscillating Jade'],
  ])('item %s', (id, name) => expect(itemDisplayName(id)).toBe(name))

  it('skill names', () => {
    expect(skillDisplayName('mystic_skill.touch_of_death')).toBe('Touch Of Death')
    expect(skillDisplayName('mystic_skill.tai_chi')).toBe('Tai Chi')
  })

  it.each([
    ['', 0, 35, 0],
    [null, 1, 80, 1],
    ['7', 0, 35, 7],
    ['abc', 0, 35, 0],
    [-0.5, 0, 35, 0],
    [34.99, 0, 35, 34],
    [Infinity, 0, 35, 35],
    ['1e400', 0, 35, 35],
    ['-1e400', 1, 80, 1],
  ])('clampLevel(%j, %i, %i) is %i', (value, lo, hi, expected) => {
    expect(clampLevel(value, lo, hi)).toBe(expected)
  })
})

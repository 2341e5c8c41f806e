// The upgrade calculators' arithmetic, free of any page code.
import { BREAKTHROUGHS, GEAR_LEVELS, LEVEL_BANDS, MYSTIC_TIERS, RANKS_PER_TIER } from './upgrade_tables.js'

export const GEAR_LEVEL_RANGE = [0, 35]
export const MARTIAL_LEVEL_RANGE = [1, 80]
export const MYSTIC_TIER_RANGE = [1, 4]
export const MYSTIC_RANK_RANGE = [0, RANKS_PER_TIER]

const OSCILLATING_JADE = 'Oscillating Jade'

// A field's value as a whole level inside [lo, hi]: an empty or unreadable
// field counts as 0, a fraction is dropped (levels are whole in the tables).
export function clampLevel(value, lo, hi) {
  let n = typeof value === 'number' ? value : value === '' || value == null ? 0 : Number(value)
  if (Number.isNaN(n)) n = 0
  n = Math.floor(n)
  return Math.min(hi, Math.max(lo, n))
}

function words(text) {
  return text
    .split('_')
    .map((w) => w.charAt(0).toUpperCase() + w.slice(1))
    .join(' ')
}

export function itemDisplayName(id) {
  if (id === OSCILLATING_JADE) return id
  return words(id.startsWith('items.') ? id.slice('items.'.length) : id)
}

export function skillDisplayName(id) {
  return words(id.startsWith('mystic_skill.') ? id.slice('mystic_skill.'.length) : id)
}

export function formatAmount(n, locale = undefined) {
  return n.toLocaleString(locale)
}

class Materials {
  constructor() {
    this.amounts = new Map()
  }
  add(id, amount) {
    if (id === undefined || !(amount > 0)) return
    this.amounts.set(id, (this.amounts.get(id) ?? 0) + amount)
  }
  list() {
    return [...this.amounts].map(([id, amount]) => ({ id, name: itemDisplayName(id), amount }))
  }
}

export function gearCost(slot, current, target) {
  const [lo, hi] = GEAR_LEVEL_RANGE
  const from = clampLevel(current, lo, hi)
  const to = clampLevel(target, lo, hi)
  let coin = 0
  const materials = new Materials()
  for (let level = from + 1; level <= to; level++) {
    const cost = GEAR_LEVELS.find((r) => r.level === level)
    if (!cost) continue
    coin += cost.coin ?? 0
    materials.add(OSCILLATING_JADE, cost.oscillatingJade)
    materials.add(slot.standardMaterialId, cost.standardMaterial)
    materials.add(slot.breakthroughMaterial1Id, cost.breakthroughMaterial1)
    materials.add(slot.breakthroughMaterial2Id, cost.breakthroughMaterial2)
  }
  return { coin, materials: materials.list() }
}

export function martialCost(art, current, target) {
  const [lo, hi] = MARTIAL_LEVEL_RANGE
  const from = clampLevel(current, lo, hi)
  const to = clampLevel(target, lo, hi)
  let coin = 0
  const materials = new Materials()
  const breakthroughs = []
  if (to <= from) return { coin, materials: [], breakthroughs }
  for (let level = from + 1; level <= to; level++) {
    const band = LEVEL_BANDS.find((b) => b.fromLevel <= level && level <= b.toLevel)
    if (!band) continue
    coin += band.coin
    materials.add(art.greenMaterialId, band.greenTier)
  }
  for (const b of BREAKTHROUGHS) {
    if (b.atLevel <= from || b.atLevel > to) continue
    coin += b.coin ?? 0
    materials.add(art.tipsMaterialId, b.tips)
    materials.add(art.blueMaterialId, b.blueTier)
    breakthroughs.push(b)
  }
  return { coin, materials: materials.list(), breakthroughs }
}

export function mysticCost(currentTier, currentRank, targetTier, targetRank) {
  const fromTier = clampLevel(currentTier, ...MYSTIC_TIER_RANGE)
  const toTier = clampLevel(targetTier, ...MYSTIC_TIER_RANGE)
  const fromRank = clampLevel(currentRank, ...MYSTIC_RANK_RANGE)
  const toRank = clampLevel(targetRank, ...MYSTIC_RANK_RANGE)
  const iron = [0, 0, 0, 0]
  let herbs = 0
  for (let tier = fromTier; tier <= toTier; tier++) {
    const t = MYSTIC_TIERS.find((r) => r.tier === tier)
    const first = tier === fromTier ? fromRank + 1 : 1
    const last = tier === toTier ? toRank : RANKS_PER_TIER
    for (let rank = first; rank <= last; rank++) {
      iron[t.ironLevel - 1] += t.ironPerRank
      if (rank === RANKS_PER_TIER && t.breakthroughItemCount !== undefined && tier < toTier) herbs += t.breakthroughItemCount
    }
  }
  return { iron, herbs }
}

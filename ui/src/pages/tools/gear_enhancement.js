// Gear enhancement: coin and materials to take one gear slot from a current
// to a target level.
import { Materials, OSCILLATING_JADE, clampLevel } from './upgrade_common.js'

export const GEAR_LEVEL_RANGE = [0, 35]

function slot(id, name, standardMaterialId, breakthroughMaterial1Id, breakthroughMaterial2Id) {
  return { id, name, iconAssetId: id, standardMaterialId, breakthroughMaterial1Id, breakthroughMaterial2Id }
}

export const GEAR_SLOTS = [
  slot('gear_enhance.left_hand_weapon', 'Left-Hand Weapon', 'items.raw_ore', 'items.lethal_crystal', 'items.cold_iron'),
  slot('gear_enhance.right_hand_weapon', 'Right-Hand Weapon', 'items.raw_ore', 'items.lethal_crystal', 'items.cold_iron'),
  slot('gear_enhance.disc', 'Disc', 'items.raw_ore', 'items.aromatic_jade', 'items.dushan_jade'),
  slot('gear_enhance.pendant', 'Pendant', 'items.raw_ore', 'items.aromatic_jade', 'items.dushan_jade'),
  slot('gear_enhance.helm', 'Helm', 'items.coarse_fur', 'items.bear_pelt', 'items.fat_tail_sheepskin'),
  slot('gear_enhance.armor', 'Armor', 'items.coarse_fur', 'items.bear_pelt', 'items.fat_tail_sheepskin'),
  slot('gear_enhance.greaves', 'Greaves', 'items.coarse_fur', 'items.bear_pelt', 'items.fat_tail_sheepskin'),
  slot('gear_enhance.bracer', 'Bracer', 'items.coarse_fur', 'items.bear_pelt', 'items.fat_tail_sheepskin'),
]

// The cost of reaching each level; absent fields cost nothing.
export const GEAR_LEVELS = [
  { level: 1, oscillatingJade: 1, coin: 200, requiredGearTier: 1 },
  { level: 2, oscillatingJade: 3, coin: 400 },
  { level: 3, oscillatingJade: 3, coin: 400, requiredGearTier: 16 },
  { level: 4, oscillatingJade: 4, coin: 600, standardMaterial: 1 },
  { level: 5, oscillatingJade: 5, coin: 1000, breakthroughMaterial1: 1 },
  { level: 6, oscillatingJade: 5, coin: 1000, standardMaterial: 2, requiredGearTier: 31 },
  { level: 7, oscillatingJade: 5, coin: 1000, standardMaterial: 2 },
  { level: 8, oscillatingJade: 5, coin: 1500, standardMaterial: 5 },
  { level: 9, oscillatingJade: 5, coin: 1500, standardMaterial: 5 },
  { level: 10, oscillatingJade: 8, coin: 2500, breakthroughMaterial1: 2 },
  { level: 11, oscillatingJade: 8, coin: 2500, standardMaterial: 5, requiredGearTier: 41 },
  { level: 12, oscillatingJade: 8, coin: 3000, standardMaterial: 5 },
  { level: 13, oscillatingJade: 8, coin: 3000, standardMaterial: 10 },
  { level: 14, oscillatingJade: 8, coin: 3000, standardMaterial: 10 },
  { level: 15, oscillatingJade: 10, coin: 4000, breakthroughMaterial2: 5 },
  { level: 16, oscillatingJade: 10, coin: 4500, standardMaterial: 10, requiredGearTier: 51 },
  { level: 17, oscillatingJade: 10, coin: 4500, standardMaterial: 10 },
  { level: 18, oscillatingJade: 10, coin: 5000, standardMaterial: 15 },
  { level: 19, oscillatingJade: 10, coin: 5000, standardMaterial: 15 },
  { level: 20, oscillatingJade: 15, coin: 8000, breakthroughMaterial2: 5 },
  { level: 21, oscillatingJade: 15, coin: 8500, standardMaterial: 15, requiredGearTier: 56 },
  { level: 22, oscillatingJade: 15, coin: 9000, standardMaterial: 15 },
  { level: 23, oscillatingJade: 15, coin: 9000, standardMaterial: 20 },
  { level: 24, oscillatingJade: 15, coin: 9500, standardMaterial: 20 },
  { level: 25, oscillatingJade: 20, coin: 13000, breakthroughMaterial2: 5 },
  { level: 26, oscillatingJade: 20, coin: 13500, standardMaterial: 20, requiredGearTier: 61 },
  { level: 27, oscillatingJade: 20, coin: 14000, standardMaterial: 20 },
  { level: 28, oscillatingJade: 20, coin: 14500, standardMaterial: 20 },
  { level: 29, oscillatingJade: 20, coin: 15000, standardMaterial: 20 },
  { level: 30, oscillatingJade: 25, coin: 19500, breakthroughMaterial2: 6 },
  { level: 31, oscillatingJade: 25, coin: 20000, standardMaterial: 25, requiredGearTier: 71 },
  { level: 32, oscillatingJade: 25, coin: 21000, standardMaterial: 25 },
  { level: 33, oscillatingJade: 25, coin: 21500, standardMaterial: 25 },
  { level: 34, oscillatingJade: 25, coin: 22000, standardMaterial: 25 },
  { level: 35, oscillatingJade: 25, coin: 22500, breakthroughMaterial2: 8 },
]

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


// Martial arts: coin and materials to raise one art from a current to a
// target level, with the breakthroughs on the way.
import { Materials, clampLevel } from './upgrade_common.js'

export const MARTIAL_LEVEL_RANGE = [1, 80]

function art(name, label, tipsMaterialId, greenMaterialId, blueMaterialId) {
  return { id: `martial_arts.${name}`, label, tipsMaterialId, greenMaterialId, blueMaterialId }
}

export const MARTIAL_ARTS = [
  art('nameless_sword', 'Nameless Sword', 'items.bellstrike_splendor_tips', 'items.pine_resin_ointment', 'items.scarlet_flame_ointment'),
  art('nameless_spear', 'Nameless Spear', 'items.bellstrike_splendor_tips', 'items.bluestone_lock', 'items.wolframite_weight'),
  art('strategic_sword', 'Strategic Sword', 'items.bellstrike_umbra_tips', 'items.pine_resin_ointment', 'items.scarlet_flame_ointment'),
  art('heavenquaker_spear', 'Heavenquaker Spear', 'items.bellstrike_umbra_tips', 'items.bluestone_lock', 'items.wolframite_weight'),
  art('inkwell_fan', 'Inkwell Fan', 'items.silkbind_jade_tips', 'items.pine_resin_ointment', 'items.scarlet_flame_ointment'),
  art('vernal_umbrella', 'Vernal Umbrella', 'items.silkbind_jade_tips', 'items.tiger_bone_liquor', 'items.bone_renewal_tonic'),
  art('panacea_fan', 'Panacea Fan', 'items.silkbind_deluge_tips', 'items.pine_resin_ointment', 'items.scarlet_flame_ointment'),
  art('soulshade_umbrella', 'Soulshade Umbrella', 'items.silkbind_deluge_tips', 'items.tiger_bone_liquor', 'items.bone_renewal_tonic'),
  art('thundercry_blade', 'Thundercry Blade', 'items.stonesplit_might_tips', 'items.tiger_bone_liquor', 'items.bone_renewal_tonic'),
  art('stormbreaker_spear', 'Stormbreaker Spear', 'items.stonesplit_might_tips', 'items.bluestone_lock', 'items.wolframite_weight'),
  art('infernal_twinblades', 'Infernal Twinblades', 'items.bamboocut_wind_tips', 'items.bluestone_lock', 'items.wolframite_weight'),
  art('mortal_rope_dart', 'Mortal Rope Dart', 'items.bamboocut_wind_tips', 'items.pine_resin_ointment', 'items.scarlet_flame_ointment'),
]

// Each level inside a band, bounds included, costs the band's coin and green
// material.
export const LEVEL_BANDS = [
  { fromLevel: 2, toLevel: 3, coin: 100 },
  { fromLevel: 4, toLevel: 5, coin: 200 },
  { fromLevel: 6, toLevel: 7, coin: 300 },
  { fromLevel: 8, toLevel: 10, coin: 400 },
  { fromLevel: 11, toLevel: 15, coin: 500 },
  { fromLevel: 16, toLevel: 20, coin: 600 },
  { fromLevel: 21, toLevel: 25, coin: 800, greenTier: 1 },
  { fromLevel: 26, toLevel: 30, coin: 1000, greenTier: 1 },
  { fromLevel: 31, toLevel: 35, coin: 1200, greenTier: 2 },
  { fromLevel: 36, toLevel: 40, coin: 1500, greenTier: 2 },
  { fromLevel: 41, toLevel: 45, coin: 2000, greenTier: 4 },
  { fromLevel: 46, toLevel: 50, coin: 3000, greenTier: 4 },
  { fromLevel: 51, toLevel: 55, coin: 6000, greenTier: 6 },
  { fromLevel: 56, toLevel: 60, coin: 8000, greenTier: 6 },
  { fromLevel: 61, toLevel: 65, coin: 12000, greenTier: 6 },
  { fromLevel: 66, toLevel: 70, coin: 15000, greenTier: 6 },
  { fromLevel: 71, toLevel: 75, coin: 20000, greenTier: 6 },
  { fromLevel: 76, toLevel: 79, coin: 30000, greenTier: 6 },
  { fromLevel: 80, toLevel: 80, coin: 40000, greenTier: 6 },
]

export const BREAKTHROUGHS = [
  { atLevel: 20, coin: 2000 },
  { atLevel: 30, tips: 2, blueTier: 2 },
  { atLevel: 40, tips: 4, blueTier: 2 },
  { atLevel: 50, tips: 8, blueTier: 3 },
  { atLevel: 55, tips: 12, blueTier: 5 },
  { atLevel: 60, tips: 18, blueTier: 5 },
  { atLevel: 65, tips: 24, blueTier: 10 },
  { atLevel: 70, tips: 36, blueTier: 10 },
  { atLevel: 75, tips: 48, blueTier: 10 },
]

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


// Built-in game tables of the upgrade calculators.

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

function skill(name, category, materialItemId) {
  const record = { id: `mystic_skill.${name}`, upgradeable: materialItemId !== undefined, category }
  if (materialItemId !== undefined) record.materialItemId = materialItemId
  return record
}

// In alphabetical order of id.
export const MYSTIC_SKILLS = [
  skill('abyss_dive', 'movement'),
  skill('blinding_mist', 'offensive', 'items.vicious_fruit'),
  skill('celestial_seize', 'offensive', 'items.vicious_fruit'),
  skill('cloud_steps', 'offensive', 'items.beautys_plume'),
  skill('divine_counter', 'general'),
  skill('dragon_head', 'offensive', 'items.jade_tower_pearl'),
  skill('dragons_breath', 'offensive', 'items.jade_tower_pearl'),
  skill('drunken_poet', 'offensive', 'items.vicious_fruit'),
  skill('fan_glider', 'movement'),
  skill('flaming_meteor', 'offensive', 'items.buddhas_tear_root'),
  skill('free_morph', 'offensive', 'items.buddhas_tear_root'),
  skill('ghost_bind', 'offensive', 'items.jade_tower_pearl'),
  skill('ghostly_steps', 'offensive', 'items.frost_mushroom_mycelium'),
  skill('glow_of_fireflies', 'offensive'),
  skill('golden_body', 'offensive', 'items.jade_tower_pearl'),
  skill('guardian_palm', 'offensive', 'items.buddhas_tear_root'),
  skill('honking_havoc', 'offensive', 'items.vicious_fruit'),
  skill('leaping_toad', 'offensive', 'items.beautys_plume'),
  skill('lions_roar', 'offensive', 'items.buddhas_tear_root'),
  skill('meridian_touch', 'offensive', 'items.beautys_plume'),
  skill('meteor_flight', 'movement'),
  skill('mighty_drop', 'movement'),
  skill('safe_mighty_drop', 'movement'),
  skill('serene_breeze', 'offensive', 'items.beautys_plume'),
  skill('skywalk_dash', 'movement'),
  skill('soaring_spin', 'offensive', 'items.jasmine_stamen'),
  skill('star_shift', 'general'),
  skill('still_waters', 'general'),
  skill('tai_chi', 'offensive', 'items.vicious_fruit'),
  skill('talon_strike', 'offensive', 'items.vicious_fruit'),
  skill('thousand_mile_flight', 'movement'),
  skill('threefold_skywalk', 'movement'),
  skill('touch_of_death', 'general', 'items.beautys_plume'),
  skill('veil_of_stillness', 'offensive'),
  skill('wallstride_shadowdash', 'movement'),
  skill('wallstride_swiftstride', 'movement'),
  skill('wind_rider', 'movement'),
  skill('wind_sense', 'general'),
  skill('wolflike_frenzy', 'offensive', 'items.jade_tower_pearl'),
  skill('yaksha_rush', 'offensive', 'items.buddhas_tear_root'),
]

export const RANKS_PER_TIER = 10

export const MYSTIC_TIERS = [
  { tier: 1, ironLevel: 1, ironPerRank: 2, ranksPerTier: 10, breakthroughItemCount: 5 },
  { tier: 2, ironLevel: 2, ironPerRank: 4, ranksPerTier: 10, breakthroughItemCount: 15 },
  { tier: 3, ironLevel: 3, ironPerRank: 10, ranksPerTier: 10, breakthroughItemCount: 18 },
  { tier: 4, ironLevel: 4, ironPerRank: 20, ranksPerTier: 10 },
]

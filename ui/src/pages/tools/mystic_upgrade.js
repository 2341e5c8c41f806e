// Mystic skills: the ebon iron of each level and the breakthrough herbs to
// take one skill from a current tier and rank to a target tier and rank.
import { clampLevel } from './upgrade_common.js'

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
export const MYSTIC_TIER_RANGE = [1, 4]
export const MYSTIC_RANK_RANGE = [0, RANKS_PER_TIER]

export const MYSTIC_TIERS = [
  { tier: 1, ironLevel: 1, ironPerRank: 2, ranksPerTier: 10, breakthroughItemCount: 5 },
  { tier: 2, ironLevel: 2, ironPerRank: 4, ranksPerTier: 10, breakthroughItemCount: 15 },
  { tier: 3, ironLevel: 3, ironPerRank: 10, ranksPerTier: 10, breakthroughItemCount: 18 },
  { tier: 4, ironLevel: 4, ironPerRank: 20, ranksPerTier: 10 },
]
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

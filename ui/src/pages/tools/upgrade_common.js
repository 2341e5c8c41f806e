// What the upgrade calculators share: reading the fields, naming the items
// and adding up the materials.

export const OSCILLATING_JADE = 'Oscillating Jade'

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

// Material amounts in the order in which each was first added; an amount
// of 0 or less adds nothing.
export class Materials {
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


// Checklist preferences as the page holds them, and the rules that read and change them.

const isMap = (v) => v !== null && typeof v === 'object' && !Array.isArray(v)

export function emptyPrefs() {
  return { pinned: {}, hidden: {}, completionCounts: {}, defaultPinsApplied: false }
}

// The four parts of a loaded document; anything missing or of the wrong kind falls back.
export function prefsFromAnswer(answer) {
  const doc = isMap(answer) ? answer : {}
  return {
    pinned: isMap(doc.pinned) ? { ...doc.pinned } : {},
    hidden: isMap(doc.hidden) ? { ...doc.hidden } : {},
    completionCounts: isMap(doc.completionCounts) ? { ...doc.completionCounts } : {},
    defaultPinsApplied: typeof doc.defaultPinsApplied === 'boolean' ? doc.defaultPinsApplied : false,
  }
}

export const isDone = (prefs, id) => Number(prefs.completionCounts[id]) > 0

// `in` rather than Object.hasOwn: a reactive object tracks the former only.
export const isPinned = (prefs, id) => id in prefs.pinned

// Pinned tasks, then the unpinned and not hidden ones of each half, all in table order.
export function checklistSections(tasks, prefs) {
  const pinned = []
  const daily = []
  const weekly = []
  for (const t of tasks) {
    if (isPinned(prefs, t.id)) {
      pinned.push(t)
    } else if (prefs.hidden[t.id]) {
      continue
    } else if (t.frequency.includes('daily')) {
      daily.push(t)
    } else if (t.frequency.includes('weekly') || t.frequency.includes('period')) {
      weekly.push(t)
    }
  }
  return { pinned, daily, weekly }
}

export function toggleDone(prefs, id) {
  prefs.completionCounts[id] = isDone(prefs, id) ? 0 : 1
}

export function togglePin(prefs, id) {
  if (isPinned(prefs, id)) delete prefs.pinned[id]
  else prefs.pinned[id] = true
}

// Zeroes the done tasks whose frequency holds the word; answers whether anything changed.
export function resetTasks(tasks, prefs, word) {
  let changed = false
  for (const t of tasks) {
    if (t.frequency.includes(word) && isDone(prefs, t.id)) {
      prefs.completionCounts[t.id] = 0
      changed = true
    }
  }
  return changed
}

// Rows of the Timers page: time-left texts, event countdowns and the notification payload.

// "1d 1h 1m" from a day on, "1h 1m 1s" below; nothing left is "0h 0m 0s".
export function formatTimeLeft(ms) {
  if (!(ms > 0)) return '0h 0m 0s'
  const s = Math.floor(ms / 1000)
  const d = Math.floor(s / 86400)
  const h = Math.floor((s % 86400) / 3600)
  const m = Math.floor((s % 3600) / 60)
  if (d > 0) return `${d}d ${h}h ${m}m`
  return `${h}h ${m}m ${s % 60}s`
}

// A countdown's end in milliseconds: a UTC record (month 1 is January) or a date-time text.
export function endInstant(endsAt) {
  if (typeof endsAt === 'string') return Date.parse(endsAt)
  const { year, month, day, hour = 0, minute = 0 } = endsAt
  return Date.UTC(year, month - 1, day, hour, minute)
}

export function buildTimerRows(states, definitions, now) {
  const labels = new Map(definitions.map((d) => [d.id, d.label]))
  return states.map((s) => {
    const nextBoundary = Date.parse(s.nextBoundary)
    return {
      id: s.id,
      label: labels.get(s.id) ?? s.id,
      timeLeft: formatTimeLeft(nextBoundary - now),
      isOpen: s.isOpen,
      nextBoundary,
    }
  })
}

export function buildCountdownRows(countdowns, now) {
  const rows = []
  for (const c of countdowns) {
    const end = endInstant(c.endsAt)
    const expired = end <= now
    if (expired && c.autoRemoveWhenExpired) continue
    rows.push({
      id: c.id,
      label: c.label,
      description: c.description,
      target: c.target ?? 'end',
      timeLeft: expired ? 'Expired' : formatTimeLeft(end - now),
      expired,
      end,
    })
  }
  return rows
}

// Recounts every time left; open states and expired flags wait for the next refresh.
export function tickRows(timerRows, countdownRows, now) {
  for (const r of timerRows) r.timeLeft = formatTimeLeft(r.nextBoundary - now)
  for (const r of countdownRows) {
    if (!r.expired) r.timeLeft = formatTimeLeft(r.end - now)
  }
}

export function notificationPayload(enabled, definitions) {
  return {
    global_enabled: enabled,
    timers: definitions,
    enabled_ids: enabled ? definitions.map((d) => d.id) : [],
  }
}

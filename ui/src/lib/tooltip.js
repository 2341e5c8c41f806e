// Tooltips that carry outside texts (names from the services or from saved
// files). The desktop lays a tooltip out whole on the window's own thread,
// so a text of a megabyte would hold the window for seconds: it is cut.
export const TOOLTIP_MAX = 200

// The text, or its first `max` UTF-16 units (a surrogate pair kept whole)
// and an ellipsis; nothing for null or undefined.
export function tooltipText(value, max = TOOLTIP_MAX) {
  if (value === undefined || value === null) return undefined
  const text = String(value)
  if (text.length <= max) return text
  let end = max
  const last = text.charCodeAt(end - 1)
  if (last >= 0xd800 && last <= 0xdbff) end -= 1
  return `${text.slice(0, end)}…`
}

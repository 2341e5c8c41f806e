// The open modal dialogs, the top one last. While one is open, every other
// part of the document (the children of body that do not hold it) is inert.

const FOCUSABLE = [
  'a[href]',
  'area[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type=hidden])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  'iframe',
  '[tabindex]',
  '[contenteditable=""]',
  '[contenteditable=true]',
].join(',')

const stack = []
let madeInert = []

function update() {
  for (const el of madeInert) el.inert = false
  madeInert = []
  const top = stack.at(-1)
  if (!top) return
  for (const el of document.body.children) {
    if (el.contains(top) || el.inert) continue
    el.inert = true
    madeInert.push(el)
  }
}

export function pushModal(layer) {
  if (!stack.includes(layer)) stack.push(layer)
  update()
}

export function removeModal(layer) {
  const i = stack.indexOf(layer)
  if (i < 0) return
  stack.splice(i, 1)
  update()
}

export const isTopModal = (layer) => stack.at(-1) === layer

// What Tab can reach inside root, in document order.
export function focusableIn(root) {
  return [...root.querySelectorAll(FOCUSABLE)].filter(
    (el) => el.tabIndex >= 0 && !el.closest('[inert]') && el.getClientRects().length > 0,
  )
}

// The page's side of the window shell: command calls, local file addresses,
// the current window, the save dialog and the opener. Outside the program's
// window (a plain browser, the unit tests) every call rejects with a text.
import { convertFileSrc as toFileSrc } from './file_src.js'

export const NO_BRIDGE_TEXT = 'The program bridge is not available (the page runs outside the Zephra Toolkit window)'

function bridge() {
  return typeof window !== 'undefined' ? window.__VESPER__ : undefined
}

// Resolves with the answer, rejects with the error text.
export function invoke(cmd, args = {}) {
  const b = bridge()
  if (!b || typeof b.invoke !== 'function') return Promise.reject(NO_BRIDGE_TEXT)
  try {
    return Promise.resolve(b.invoke(cmd, args))
  } catch (e) {
    return Promise.reject(typeof e === 'string' ? e : String(e?.message ?? e))
  }
}

export function convertFileSrc(filePath, protocol = 'asset') {
  const b = bridge()
  if (b && typeof b.convertFileSrc === 'function') return b.convertFileSrc(filePath, protocol)
  return toFileSrc(filePath, protocol)
}

const WINDOW_LABEL = 'main'

export const currentWindow = {
  label: WINDOW_LABEL,
  minimize: () => invoke('plugin:window|minimize', { label: WINDOW_LABEL }),
  toggleMaximize: () => invoke('plugin:window|toggle_maximize', { label: WINDOW_LABEL }),
  isMaximized: () => invoke('plugin:window|is_maximized', { label: WINDOW_LABEL }),
  close: () => invoke('plugin:window|close', { label: WINDOW_LABEL }),
  startDragging: () => invoke('plugin:window|start_dragging', { label: WINDOW_LABEL }),
}

// options: { defaultPath, filters: [{ name, extensions }] }; resolves with the
// chosen path or null when the dialog was cancelled.
export function saveDialog(options = {}) {
  return invoke('plugin:dialog|save', { options })
}

export function openUrl(url) {
  return invoke('plugin:opener|open_url', { url })
}

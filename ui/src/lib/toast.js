// The shared toast list, oldest first.
import { reactive } from 'vue'

export const toasts = reactive([])

// The base-36 digits of a random fraction after the point, at most 7.
export function newToastId() {
  return Math.random().toString(36).slice(2, 9)
}

export function showToast(message, type = 'info', duration = 3000) {
  const id = newToastId()
  toasts.push({ id, message, type, duration })
  if (duration > 0) setTimeout(() => dismissToast(id), duration)
  return id
}

export function dismissToast(id) {
  const index = toasts.findIndex((t) => t.id === id)
  if (index !== -1) toasts.splice(index, 1)
}

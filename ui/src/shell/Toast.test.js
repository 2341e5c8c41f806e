import { afterEach, describe, expect, it } from 'vitest'
import { createSSRApp } from 'vue'
import { renderToString } from 'vue/server-renderer'
import Toast from './Toast.vue'
import { toasts } from '../lib/toast.js'

async function render() {
  const html = await renderToString(createSSRApp(Toast))
  // One chunk of markup per toast, in display order.
  return html.split('class="toast"').slice(1)
}

describe('Toast', () => {
  afterEach(() => toasts.splice(0))

  it('shows the list oldest first, each with the icon of its type, none for another type', async () => {
    toasts.push(
      { id: 'a', message: 'Saved to favourites', type: 'success', duration: 3000 },
      { id: 'b', message: 'Request failed', type: 'error', duration: 3000 },
      { id: 'c', message: 'Copied', type: 'info', duration: 3000 },
      { id: 'd', message: 'Careful now', type: 'warning', duration: 0 },
    )
    const shown = await render()
    expect(shown).toHaveLength(4)
    expect(shown.map((t) => t.match(/toast-message[^>]*>([^<]*)</)[1])).toEqual([
      'Saved to favourites',
      'Request failed',
      'Copied',
      'Careful now',
    ])
    expect(shown.map((t) => t.match(/lucide-([a-z-]+?)-icon[^"]*toast-icon/)?.[1] ?? null)).toEqual([
      'circle-check',
      'circle-alert',
      'info',
      null,
    ])
    // Every toast keeps its close button.
    expect(shown.every((t) => t.includes('aria-label="Close"'))).toBe(true)
  })
})

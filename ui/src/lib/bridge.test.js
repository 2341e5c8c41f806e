import { afterEach, describe, expect, it } from 'vitest'
import { NO_BRIDGE_TEXT, convertFileSrc, currentWindow, invoke, openUrl, saveDialog } from './bridge.js'

describe('bridge', () => {
  afterEach(() => {
    delete globalThis.window
  })

  it('rejects with a text when the page runs outside the window', async () => {
    await expect(invoke('get_settings')).rejects.toBe(NO_BRIDGE_TEXT)
    await expect(currentWindow.isMaximized()).rejects.toBe(NO_BRIDGE_TEXT)
    expect(convertFileSrc('/a b.jpg')).toBe('asset://localhost/%2Fa%20b.jpg')
  })

  it('hands calls to the shell with their arguments', async () => {
    const calls = []
    globalThis.window = {
      __VESPER__: {
        invoke: (cmd, args) => {
          calls.push([cmd, args])
          return cmd === 'fail' ? Promise.reject('Bad thing') : Promise.resolve(cmd === 'plugin:dialog|save' ? '/x.png' : null)
        },
      },
    }
    await expect(invoke('get_settings')).resolves.toBeNull()
    await expect(invoke('fail', { a: 1 })).rejects.toBe('Bad thing')
    await currentWindow.minimize()
    await currentWindow.toggleMaximize()
    await expect(saveDialog({ defaultPath: 'card.png', filters: [{ name: 'PNG', extensions: ['png'] }] })).resolves.toBe('/x.png')
    await openUrl('https://example.org/')
    expect(calls).toEqual([
      ['get_settings', {}],
      ['fail', { a: 1 }],
      ['plugin:window|minimize', { label: 'main' }],
      ['plugin:window|toggle_maximize', { label: 'main' }],
      ['plugin:dialog|save', { options: { defaultPath: 'card.png', filters: [{ name: 'PNG', extensions: ['png'] }] } }],
      ['plugin:opener|open_url', { url: 'https://example.org/' }],
    ])
  })

  it('turns a throwing bridge into a rejection', async () => {
    globalThis.window = { __VESPER__: { invoke: () => { throw new Error('broken') } } }
    await expect(invoke('x')).rejects.toBe('broken')
  })
})

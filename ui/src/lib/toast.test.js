import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { dismissToast, newToastId, showToast, toasts } from './toast.js'

describe('toast service', () => {
  beforeEach(() => {
    vi.useFakeTimers()
    toasts.splice(0)
  })
  afterEach(() => vi.useRealTimers())

  it('stacks oldest first and drops each 3000 ms after it appeared', () => {
    const first = showToast('Saved')
    vi.advanceTimersByTime(800)
    const second = showToast('Copied', 'success')
    expect(toasts.map((t) => t.id)).toEqual([first, second])
    expect(toasts[0]).toEqual({ id: first, message: 'Saved', type: 'info', duration: 3000 })
    expect(toasts[1].type).toBe('success')

    vi.advanceTimersByTime(2199)
    expect(toasts).toHaveLength(2)
    vi.advanceTimersByTime(1)
    expect(toasts.map((t) => t.id)).toEqual([second])
    vi.advanceTimersByTime(799)
    expect(toasts).toHaveLength(1)
    vi.advanceTimersByTime(1)
    expect(toasts).toHaveLength(0)
  })

  it('keeps a toast with duration 0 until dismissed', () => {
    const id = showToast('Stays', 'error', 0)
    vi.advanceTimersByTime(3_600_000)
    expect(toasts.map((t) => t.id)).toEqual([id])
    dismissToast(id)
    expect(toasts).toHaveLength(0)
  })

  it('dismisses at once, and an unknown id changes nothing', () => {
    const a = showToast('a')
    const b = showToast('b')
    dismissToast('nope')
    expect(toasts).toHaveLength(2)
    dismissToast(a)
    expect(toasts.map((t) => t.id)).toEqual([b])
    // The timer of a dismissed toast leaves the others alone.
    vi.advanceTimersByTime(3000)
    expect(toasts).toHaveLength(0)
  })

  it('draws ids of at most 7 base-36 digits', () => {
    const spy = vi.spyOn(Math, 'random')
    spy.mockReturnValueOnce(0.5).mockReturnValueOnce(0.123456789)
    expect(newToastId()).toBe('i')
    expect(newToastId()).toBe((0.123456789).toString(36).slice(2, 9))
    spy.mockRestore()
    for (let i = 0; i < 200; i++) expect(newToastId()).toMatch(/^[0-9a-z]{0,7}$/)
  })
})

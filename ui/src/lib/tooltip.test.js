import { describe, expect, it } from 'vitest'
import { TOOLTIP_MAX, tooltipText } from './tooltip.js'

describe('tooltipText', () => {
  it.each([
    ['a short name', 'a short name'],
    ['x'.repeat(TOOLTIP_MAX), 'x'.repeat(TOOLTIP_MAX)],
    ['x'.repeat(TOOLTIP_MAX + 1), `${'x'.repeat(TOOLTIP_MAX)}…`],
    [12345, '12345'],
    ['', ''],
    [null, undefined],
    [undefined, undefined],
  ])('%j gives %j', (value, shown) => expect(tooltipText(value)).toBe(shown))

  it('cuts a megabyte to the limit', () => {
    expect(tooltipText('名'.repeat(1 << 20))).toBe(`${'名'.repeat(TOOLTIP_MAX)}…`)
  })

  it('never splits a surrogate pair', () => {
    // The limit falls between the two halves of the emoji at units 3 and 4.
    expect(tooltipText('abc😀def', 4)).toBe('abc…')
    expect(tooltipText('abc😀def', 5)).toBe('abc😀…')
  })
})

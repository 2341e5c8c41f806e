import { describe, expect, it } from 'vitest'
import { addressPieces } from './address.js'

describe('addressPieces', () => {
  it.each([
    ['example.org/companion-tool', ['example.', 'org/', 'companion-tool']],
    ['https://example.org/a/b.html', ['https://', 'example.', 'org/', 'a/', 'b.', 'html']],
    ['example.org/', ['example.', 'org/']],
    ['/.x', ['/.', 'x']],
    ['companion-tool', ['companion-tool']],
    ['', []],
  ])('%j breaks only after "/" and "."', (address, pieces) => {
    expect(addressPieces(address)).toEqual(pieces)
    expect(addressPieces(address).join('')).toBe(address)
  })
})

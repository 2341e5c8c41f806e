import { describe, expect, it } from 'vitest'
import { decodeQr } from './qr.js'

// The modules of a QR code (level M) holding "ARTaMlpK9coPkbgDkez"; 1 is dark.
const MODULES = [
  '1111111000001011001111111',
  '1000001011001111101000001',
  '1011101000011001101011101',
  '1011101000100010001011101',
  '1011101011010101001011101',
  '1000001001110001001000001',
  '1111111010101010101111111',
  '0000000001011101100000000',
  '1010101001010010100010010',
  '1111110110011001111000000',
  '0100101010101100001110111',
  '1101110111011000101110011',
  '1000111010001000111100001',
  '0111000101111100111101000',
  '1000111100111010110101111',
  '0111110101101110001110000',
  '1010001000010010111110101',
  '0000000010110011100010110',
  '1111111001100101101011111',
  '1000001000110000100010001',
  '1011101010001000111110001',
  '1011101001111100100100100',
  '1011101010111010011110101',
  '1000001001001111110100010',
  '1111111010010011101011011',
]

// RGBA pixels of the code, 4 px per module, with a 4-module quiet zone.
function render(modules, { invert = false } = {}) {
  const scale = 4
  const size = (modules.length + 8) * scale
  const px = new Uint8ClampedArray(size * size * 4)
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const my = Math.floor(y / scale) - 4
      const mx = Math.floor(x / scale) - 4
      const dark = modules[my]?.[mx] === '1'
      const v = dark !== invert ? 0 : 255
      px.set([v, v, v, 255], (y * size + x) * 4)
    }
  }
  return { px, size }
}

describe('decodeQr', () => {
  it('reads a code as it is and inverted (light modules on dark)', () => {
    for (const invert of [false, true]) {
      const { px, size } = render(MODULES, { invert })
      expect(decodeQr(px, size, size)).toBe('ARTaMlpK9coPkbgDkez')
    }
  })

  it('answers null for an image without a code', () => {
    const { px, size } = render([])
    expect(decodeQr(px, size, size)).toBeNull()
  })
})

import { describe, expect, it } from 'vitest'
import { convertFileSrc } from './file_src.js'

describe('convertFileSrc', () => {
  it.each([
    ['/home/ana/.local/share/app/image_cache/3f2a.jpg', 'asset://localhost/%2Fhome%2Fana%2F.local%2Fshare%2Fapp%2Fimage_cache%2F3f2a.jpg'],
    ['/tmp/a b/c#d?e%f.jpg', 'asset://localhost/%2Ftmp%2Fa%20b%2Fc%23d%3Fe%25f.jpg'],
    ['/data/脸/ä.jpg', 'asset://localhost/%2Fdata%2F%E8%84%B8%2F%C3%A4.jpg'],
    ['', 'asset://localhost/'],
  ])('%s', (path, expected) => {
    expect(convertFileSrc(path)).toBe(expected)
  })

  it('uses the given protocol', () => {
    expect(convertFileSrc('/x/y.png', 'app')).toBe('app://localhost/%2Fx%2Fy.png')
  })

  it('decodes back to the same path', () => {
    const path = "/weird/'quote' & [brackets]/+plus=eq;semi"
    const url = new URL(convertFileSrc(path))
    expect(decodeURIComponent(url.pathname.slice(1))).toBe(path)
  })
})

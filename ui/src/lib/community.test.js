import { describe, expect, it } from 'vitest'
import { faceCodeFromPlan, faceRecord, mergeFacePage, toArtId } from './community.js'

const page = (ids) => ids.map((planId) => ({ planId, name: `n${planId}` }))
const range = (from, n) => Array.from({ length: n }, (_, i) => String(from + i))

describe('toArtId', () => {
  it.each([
    ['ARTabc', 'ARTabc'],
    ['abc', 'ARTabc'],
    ['art1', 'ARTart1'],
    [' ARTx', 'ART ARTx'],
    [12345, 'ART12345'],
    ['', 'ART'],
  ])('%j gives %j', (id, art) => expect(toArtId(id)).toBe(art))
})

describe('mergeFacePage', () => {
  it('replaces the list and has more exactly when the page was full', () => {
    expect(mergeFacePage(page(['1']), page(range(10, 12)), true)).toEqual({ list: page(range(10, 12)), hasMore: true })
    expect(mergeFacePage(page(['1']), page(['2', '3']), true)).toEqual({ list: page(['2', '3']), hasMore: false })
    expect(mergeFacePage(page(['1']), [], true)).toEqual({ list: [], hasMore: false })
  })

  it('appends only unseen planIds, in answer order, counting duplicates for has-more', () => {
    const first = page(range(1, 12))
    const allDuplicates = mergeFacePage(first, page(range(1, 12)), false)
    expect(allDuplicates).toEqual({ list: first, hasMore: true })

    const mixed = mergeFacePage(page(['1', '2']), page(['3', '2', '4', '3']), false)
    expect(mixed.list.map((f) => f.planId)).toEqual(['1', '2', '3', '4'])
    expect(mixed.hasMore).toBe(false)
  })

  it('compares planIds as received, not normalised', () => {
    const merged = mergeFacePage(page(['ART1']), page(['1']), false)
    expect(merged.list.map((f) => f.planId)).toEqual(['ART1', '1'])
  })
})

describe('faceCodeFromPlan', () => {
  it('takes face_data out of the view_data text', () => {
    expect(faceCodeFromPlan({ view_data: JSON.stringify({ face_data: 'CODE' }) })).toBe('CODE')
    expect(faceCodeFromPlan({ view_data: { face_data: 'OBJ' } })).toBe('OBJ')
  })

  it.each([
    [{}, 'No view data'],
    [null, 'No view data'],
    [{ view_data: '{}' }, 'No face data'],
    [{ view_data: '{"face_data": 7}' }, 'No face data'],
  ])('fails on %j', (answer, message) => {
    expect(() => faceCodeFromPlan(answer)).toThrow(message)
  })

  it('fails on view_data that is not JSON', () => {
    expect(() => faceCodeFromPlan({ view_data: 'not json' })).toThrow(SyntaxError)
  })
})

describe('faceRecord', () => {
  it('keeps the current picture address and fills absent texts', () => {
    expect(faceRecord('ART1', { name: 'A', pictureUrl: 'asset://localhost/x' }, 'C')).toEqual({
      plan_id: 'ART1',
      author_name: 'A',
      face_code: 'C',
      image_url: 'asset://localhost/x',
    })
    expect(faceRecord('ART1', {}, 'C')).toMatchObject({ author_name: '', image_url: '' })
  })
})

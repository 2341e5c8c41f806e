import { describe, expect, it } from 'vitest'
import { faceResult } from './face_plan.js'
import { failureText } from './failure.js'

describe('faceResult', () => {
  it('takes face_data from view_data, else from the answer, keeping the other fields', () => {
    const answer = { name: 'A', like_num: 5, view_data: JSON.stringify({ face_data: 'FROM_VIEW' }) }
    expect(faceResult(answer)).toEqual({ ...answer, face_data: 'FROM_VIEW' })
    expect(faceResult({ face_data: 'TOP', view_data: '{}' }).face_data).toBe('TOP')
    expect(faceResult(JSON.stringify({ view_data: { face_data: 'TEXT_ANSWER' } })).face_data).toBe('TEXT_ANSWER')
  })

  it.each([[{}], [{ view_data: '{}' }], [null], [{ code: 404, msg: 'not found' }]])(
    'raises "Invalid response format" for %j',
    (answer) => {
      let error
      try {
        faceResult(answer)
      } catch (e) {
        error = e
      }
      expect(failureText(error)).toBe('Error: Invalid response format')
    },
  )

  it('gives a view_data that is not JSON as the parser error', () => {
    let error
    try {
      faceResult({ view_data: '{' })
    } catch (e) {
      error = e
    }
    expect(failureText(error)).toMatch(/^SyntaxError: /)
  })
})

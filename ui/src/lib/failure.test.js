import { describe, expect, it } from 'vitest'
import { failureText } from './failure.js'

describe('failureText', () => {
  it('gives a rejected command text as received', () => {
    expect(failureText('Network error: connection refused')).toBe('Network error: connection refused')
  })
})

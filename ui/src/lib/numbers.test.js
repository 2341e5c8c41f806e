import { describe, expect, it } from 'vitest'
import { formatNumber, userLocale } from './numbers.js'

describe('userLocale', () => {
  it.each([
    [['de-DE', 'en-US'], 'de-DE'],
    [['fr-FR'], 'fr-FR'],
    // A bare environment: the web view says "C", the formatter's default is POSIX.
    [['C'], 'en-US'],
    [['POSIX', 'de-DE'], 'de-DE'],
    [['en-US-u-va-posix'], 'en-US'],
    [['not a tag', 'de_DE', 'fr-CA'], 'fr-CA'],
    [[], 'en-US'],
  ])('languages %j give %s', (languages, locale) => {
    expect(userLocale(languages)).toBe(locale)
  })
})

describe('formatNumber', () => {
  it.each([
    ['en-US', 285100, {}, '285,100'],
    ['de-DE', 285100, {}, '285.100'],
    ['de-DE', 522400, {}, '522.400'],
    ['en-US', 0, {}, '0'],
    ['en-US', '1000', {}, '1,000'],
    ['de-DE', 1234.5678, {}, '1.234,568'],
    ['en-US', 1500.5, { fractionDigits: 0 }, '1,501'],
    ['de-DE', 29105, { fractionDigits: 0 }, '29.105'],
  ])('%s groups %j', (locale, value, options, text) => {
    expect(formatNumber(value, { ...options, locale })).toBe(text)
  })

  it.each([['abc'], [''], [null], [undefined], [Infinity]])('shows %j, no number, as it came', (value) => {
    expect(formatNumber(value, { locale: 'en-US' })).toBe(String(value ?? ''))
  })
})

// Numbers grouped by the user's locale: the one formatter of every page.

// The user's locale as the web view reports it (its first language the
// formatter knows). A bare C/POSIX environment groups as American English
// does rather than not at all.
export function userLocale(languages = globalThis.navigator?.languages ?? []) {
  for (const tag of languages) {
    let locale
    try {
      ;[locale] = Intl.NumberFormat.supportedLocalesOf(tag)
    } catch {
      continue
    }
    if (locale && !/^(c|posix)$/i.test(locale) && !/-u-va-posix\b/i.test(locale)) return locale
  }
  return 'en-US'
}

let defaultLocale
const formatters = new Map()

// `value` with its digits grouped, at most `fractionDigits` after the point;
// a value that is no number is shown as it came.
export function formatNumber(value, { fractionDigits = 3, locale } = {}) {
  const n = typeof value === 'number' ? value : value === '' || value == null ? NaN : Number(value)
  if (!Number.isFinite(n)) return String(value ?? '')
  const tag = locale ?? (defaultLocale ??= userLocale())
  const key = `${tag} ${fractionDigits}`
  let formatter = formatters.get(key)
  if (!formatter) {
    formatter = new Intl.NumberFormat(tag, { maximumFractionDigits: fractionDigits })
    formatters.set(key, formatter)
  }
  return formatter.format(n)
}

// The text a page shows for a failure: a rejected command gives its own
// text; a page error its kind and message.
export function failureText(err) {
  if (typeof err === 'string') return err
  if (err instanceof Error) return `${err.name}: ${err.message}`
  return String(err)
}

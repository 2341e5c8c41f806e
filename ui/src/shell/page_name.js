// The page name of the status bar: "Dashboard" at the root, else the last
// path segment with its first "-" turned into a blank and every word
// capitalised, "Ready" when that segment is empty.
export function pageName(routePath) {
  if (routePath === '/') return 'Dashboard'
  const segment = routePath.slice(routePath.lastIndexOf('/') + 1)
  if (segment === '') return 'Ready'
  return segment
    .replace('-', ' ')
    .split(' ')
    .map((word) => word.charAt(0).toUpperCase() + word.slice(1))
    .join(' ')
}

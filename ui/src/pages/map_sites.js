// The two embedded map sites. Their names and addresses are build settings:
// VITE_MAP_SITE_EN_NAME, VITE_MAP_SITE_EN_URL, VITE_MAP_SITE_CN_NAME and
// VITE_MAP_SITE_CN_URL in the environment of the page build.
const env = import.meta.env ?? {}

function site(id, name, region, url) {
  return { id, label: `${name} (${region})`, name, url }
}

export const MAP_SITES = [
  site('english', env.VITE_MAP_SITE_EN_NAME || 'World Atlas', 'EN', env.VITE_MAP_SITE_EN_URL || 'https://map.example.org/en/'),
  site('chinese', env.VITE_MAP_SITE_CN_NAME || 'World Atlas', 'CN', env.VITE_MAP_SITE_CN_URL || 'https://map.example.org/zh/'),
]

// The address shown for a selected site id; an unknown id shows the first site.
export function mapSiteUrl(id) {
  return (MAP_SITES.find((s) => s.id === id) ?? MAP_SITES[0]).url
}

// What the map sites may do in their frame: run their scripts as their own
// origin, submit forms, go full screen (the frame's allow list) and open
// links in a new window, which the shell hands to the desktop's browser.
// No allow-modals: print() and the script dialogs end in the frame, before
// they could hold the web process that the app's own page shares.
export const MAP_FRAME_SANDBOX = 'allow-scripts allow-same-origin allow-forms allow-popups allow-popups-to-escape-sandbox'

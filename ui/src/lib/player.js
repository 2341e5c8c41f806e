// The profile tiles of the Player Lookup page.
import { formatNumber } from './numbers.js'

const text = (v) => (v === undefined || v === null || v === '' ? null : String(v))

// The community site of the players' game platform: a setting of the page
// build (VITE_STEAM_COMMUNITY_URL), the public site by default.
export const STEAM_COMMUNITY_URL = (
  import.meta.env?.VITE_STEAM_COMMUNITY_URL || 'https://steamcommunity.com'
).replace(/\/+$/, '')

export function formatJoined(createTime, timeZone) {
  if (createTime === undefined || createTime === null) return 'Unknown'
  const date = new Date(Number(createTime) * 1000)
  if (Number.isNaN(date.getTime())) return 'Unknown'
  return date.toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric', timeZone })
}

export function playerView(player, { locale, timeZone } = {}) {
  const grouped = (n) => formatNumber(n, { fractionDigits: 0, locale })
  const steamId = text(player.steam_account_id)
  return {
    gender: player.body_type === 1 ? 'Male' : 'Female',
    online: player.is_online === true,
    school: text(player.school_name) ?? 'Unknown',
    level: `Level ${player.level ?? 0}`,
    power: `${grouped(Number(player.max_xiuwei_kungfu ?? 0))} Power`,
    playTime: grouped(Number(player.online_time ?? 0) / 3600),
    joined: formatJoined(player.create_time, timeZone),
    region: text(player.oversea_tag) ?? 'Global',
    device: text(player.device_name) ?? 'N/A',
    steam: steamId && {
      text: `..${steamId.slice(-4)}`,
      href: `${STEAM_COMMUNITY_URL}/profiles/${encodeURIComponent(steamId)}`,
    },
    afflicted: player.has_disease === true,
  }
}

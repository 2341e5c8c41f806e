// The game's recurring timers (sent to the back end as they stand) and its one-off events.
// Times are UTC; weekday 1 is Monday, 7 Sunday.

export const RESET_TIMES = {
  DAILY_RESET_HOUR_UTC: 21,
  DAILY_RESET_MINUTE_UTC: 0,
  WEEKLY_RESET_DAY: 7,
  WEEKLY_RESET_HOUR_UTC: 21,
  WEEKLY_RESET_MINUTE_UTC: 0,
}

const timer = (id, label, shortLabel, icon, schedule) => ({ id, label, shortLabel, icon, schedule })

export const TIMER_DEFINITIONS = [
  timer('daily-reset', 'Daily Reset', 'Daily', 'bi-sunrise', {
    type: 'daily',
    hour: RESET_TIMES.DAILY_RESET_HOUR_UTC,
    minute: RESET_TIMES.DAILY_RESET_MINUTE_UTC,
  }),
  timer('weekly-reset', 'Weekly Reset', 'Weekly', 'bi-calendar-week', {
    type: 'weekly',
    weekday: RESET_TIMES.WEEKLY_RESET_DAY,
    hour: RESET_TIMES.WEEKLY_RESET_HOUR_UTC,
    minute: RESET_TIMES.WEEKLY_RESET_MINUTE_UTC,
  }),
  timer('arena-1v1', 'Arena 1v1', 'Arena', 'bi-trophy', {
    type: 'daily-multi',
    times: [{ hour: 22, minute: 0 }],
    windowHours: 22,
  }),
  timer('trading-week-reset', 'Trade Week Reset', 'TradeWeek', 'bi-currency-exchange', {
    type: 'weekly',
    weekday: 5,
    hour: 21,
    minute: 0,
  }),
  timer('trading-price-peak-check', 'Trade Price Check', 'TradePeak', 'bi-graph-up', {
    type: 'weekly',
    weekday: 2,
    hour: 21,
    minute: 0,
  }),
  timer('guild-breaking-army', 'Breaking Army (Guild)', 'BreakArmy', 'bi-lightning-charge', {
    type: 'weekly',
    weekday: 1,
    hour: 0,
    minute: 0,
  }),
  timer('guild-test-your-skills', 'Test Your Skills (Guild)', 'TestSkills', 'bi-shield-shaded', {
    type: 'weekly',
    weekday: 1,
    hour: 0,
    minute: 0,
  }),
  timer('fireworks-festival', 'Fireworks – Festival (Red Envelopes)', 'Fest', 'bi-brightness-high', {
    type: 'weekly-times',
    times: [
      { weekday: 6, hour: 12, minute: 30 },
      { weekday: 7, hour: 0, minute: 30 },
    ],
  }),
  timer('fireworks-seats', 'Fireworks – Seats (Bidding)', 'Seats', 'bi-ticket-perforated', {
    type: 'weekly-range',
    openWeekday: 1,
    openHour: 1,
    openMinute: 0,
    closeWeekday: 5,
    closeHour: 13,
    closeMinute: 0,
  }),
  timer('fireworks-show', 'Fireworks – Show (Big Night)', 'Show', 'bi-stars', {
    type: 'weekly-multi',
    weekdays: [5, 6],
    hour: 20,
    minute: 30,
  }),
  timer('mirage-boat', 'Mirage Boat', 'Mirage', 'bi-tsunami', {
    type: 'weekly-times',
    times: [
      { weekday: 7, hour: 11, minute: 0 },
      { weekday: 7, hour: 23, minute: 0 },
    ],
  }),
]

// year, month (1 to 12), day, hour of the UTC end; minute 0.
const at = (year, month, day, hour) => ({ year, month, day, hour, minute: 0 })

function countdown(id, label, shortLabel, icon, category, endsAt, target, description) {
  const record = {
    id,
    label,
    shortLabel,
    icon,
    image: `/events/${id}.jpg`,
    category,
    endsAt,
    description,
    autoRemoveWhenExpired: true,
  }
  if (target) record.target = target
  return record
}

export const EVENT_COUNTDOWNS = [
  countdown('bp-blade-out-vol2-collection', 'Battle Pass: Blade Out – Vol. 2 (Collection)', 'BP Vol. 2',
    'bi-award', 'Battle Pass', at(2026, 1, 8, 21), null,
    'The second volume of the Blade Out battle pass closes; claim every tier reward before it ends.'),
  countdown('season-blade-out-s1', 'Season: Blade Out Season 1', 'Season 1',
    'bi-hourglass-split', 'Season', at(2026, 2, 6, 21), null,
    'Current game season with exclusive currency (Jade Fish), seasonal shop, and time-limited rewards. Season shop items and weekly caps reset with the season.'),
  countdown('gacha-cloud-garment-musical-grace', 'Gacha: Cloud Garment – Musical Grace', 'Musical Grace',
    'bi-gift', 'Gacha', at(2026, 1, 8, 21), null,
    'The Musical Grace outfit banner leaves the shop; pity progress on it does not carry over.'),
  countdown('gacha-cloud-garment-formless-disguise', 'Gacha: Cloud Garment – Formless Disguise', 'Formless Disguise',
    'bi-gift', 'Gacha', at(2026, 1, 8, 21), null,
    'The Formless Disguise outfit banner ends together with the current battle pass volume.'),
  countdown('sect-velvet-shade-release', 'Sect: Velvet Shade release', 'Velvet Shade',
    'bi-people', 'Sect', at(2025, 12, 14, 21), 'release',
    'Countdown until the Velvet Shade sect releases. Timer tracks the expected unlock at daily reset on December 14 (21:00 UTC).'),
  countdown('sword-trial-scarlet-shock', 'Sword Trial: Scarlet Shock (Sleeping Daoist / Murong Yuan)', 'Scarlet Shock',
    'bi-lightning', 'Sword Trial', at(2025, 12, 21, 21), 'release',
    'A new Sword Trial stage opens with the weekly reset, bringing two new bosses to practise against.'),
  countdown('heros-realm-blazing-gale-dance', "Hero's Realm: Blazing Gale Dance (Twin Lions / Murong Yuan)", 'Blazing Gale',
    'bi-fire', "Hero's Realm", at(2025, 12, 21, 21), 'release',
    "A new Hero's Realm joins the weekly rotation; expect a learning curve on its first week."),
  countdown('fireworks-festival-year-end', 'Fireworks Festival (Year-end)', 'Year-end Fireworks',
    'bi-stars', 'Festival', at(2025, 12, 30, 21), 'release',
    'The year-end fireworks festival begins, with a special show and extra red envelopes.'),
  countdown('event-great-faceologist', 'The Great Faceologist', 'Faceologist',
    'bi-person-bounding-box', 'Event', at(2026, 1, 1, 21), null,
    'The face-design contest ends; submit your entry and cast your votes before the close.'),
  countdown('event-thaw-of-eons', 'Thaw of Eons', 'Thaw of Eons',
    'bi-snow', 'Event', at(2026, 1, 4, 21), null,
    'The winter event closes; spend its tokens in the event shop before they expire.'),
  countdown('event-lumina-guide-kaifeng', 'Lumina Guide – Kaifeng', 'Lumina Kaifeng',
    'bi-lightbulb', 'Event', at(2026, 2, 5, 4), null,
    'The lantern trail through Kaifeng ends; finish the remaining lantern stops for the last rewards.'),
  countdown('event-lumina-guide-qinghe', 'Lumina Guide – Qinghe', 'Lumina Qinghe',
    'bi-lightbulb', 'Event', at(2026, 1, 8, 4), null,
    'The lantern trail through Qinghe ends earlier than the Kaifeng one; do this route first.'),
  countdown('solo-mode-lv10-unbound-release', 'Solo Mode: Lv.10 – Unbound (release)', 'Unbound',
    'bi-person', 'Solo Mode', at(2026, 1, 4, 21), 'release',
    'A new solo mode difficulty unlocks for characters of level 10 and above.'),
  countdown('heros-realm-sorrow-of-mortalbound-release', "Hero's Realm: Sorrow of Mortalbound (release)", 'Mortalbound',
    'bi-shield', "Hero's Realm", at(2026, 1, 4, 21), 'release',
    "The next Hero's Realm releases with the weekly reset."),
  countdown('kaifeng-campaign-legacy-quests-release', 'Kaifeng Campaign & Legacy Quests (release)', 'Kaifeng Campaign',
    'bi-map', 'Story', at(2026, 1, 8, 21), 'release',
    'New campaign chapters and legacy quests open across Kaifeng.'),
  countdown('world-boss-nameless-general-release', 'World Boss: Nameless General (release)', 'Nameless General',
    'bi-exclamation-diamond', 'World Boss', at(2026, 1, 8, 21), 'release',
    'A new world boss appears on the map; gather a group before its first spawn.'),
  countdown('event-jianghu-martial-games-release', 'Event: Jianghu Martial Games (release)', 'Martial Games',
    'bi-trophy', 'Event', at(2026, 1, 8, 21), 'release',
    'A competitive event with daily matches and a ranking reward at its end.'),
  countdown('puzzle-cave-mistveil-prison-release', 'Puzzle Cave: Mistveil Prison (release)', 'Mistveil Prison',
    'bi-puzzle', 'Puzzle', at(2026, 1, 15, 21), 'release',
    'A new puzzle cave opens; its chests count towards exploration.'),
  countdown('event-guild-battle-preseason-release', 'Event: Guild Battle Preseason (release)', 'Guild Preseason',
    'bi-flag', 'Guild', at(2026, 1, 16, 21), 'release',
    'The guild battle preseason starts; sign your guild up during the first week.'),
  countdown('region-nine-mortal-ways-base-release', 'Region: Nine Mortal Ways Base (release)', 'Nine Mortal Ways',
    'bi-geo-alt', 'Region', at(2026, 1, 22, 21), 'release',
    'A new region opens for exploration, with its own chests and compendium entries.'),
  countdown('story-whispers-beneath-the-moon-release', 'Story: Whispers Beneath the Moon (release)', 'Whispers',
    'bi-moon', 'Story', at(2026, 1, 25, 21), 'release',
    'The next story chapter releases with the weekly reset.'),
  countdown('event-year-of-abundance-release', 'Event: Year of Abundance (release)', 'Abundance',
    'bi-basket', 'Event', at(2026, 1, 29, 21), 'release',
    'The new-year event begins with daily log-in gifts and a festive shop.'),
  countdown('event-season-end-dash-release', 'Event: Season-End Dash (release)', 'Season-End Dash',
    'bi-speedometer', 'Event', at(2026, 1, 29, 21), 'release',
    'A last sprint before the season ends, with boosted rewards for seasonal objectives.'),
]

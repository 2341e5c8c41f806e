// What the Credits page names. Neutral texts of this program's own; edit them
// here to name the people and the project credited.
export const FOUNDER = { name: 'The Zephra Toolkit author', role: 'Project Founder & Developer' }

export const CREDITED_PROJECT = 'an earlier open-source companion tool for the game'

export const CREDITS = [
  { label: 'Project', value: 'Open-source companion tool' },
  { label: 'Author', value: 'Its original author and contributors' },
  { label: 'Source', value: 'example.org/companion-tool', url: 'https://example.org/companion-tool' },
]

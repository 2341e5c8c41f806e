// Community face list rules: ART ids, page merging and the face data of a plan answer.

export const PAGE_SIZE = 12

// A plan id in its ART form: unchanged when it already starts with "ART".
export function toArtId(planId) {
  const id = String(planId ?? '')
  return id.startsWith('ART') ? id : `ART${id}`
}

// Replace, or append the items whose planId (as received) is not listed yet.
// A full page (counted before duplicates are dropped) means more may follow.
export function mergeFacePage(list, items, replace) {
  const hasMore = items.length === PAGE_SIZE
  if (replace) return { list: [...items], hasMore }
  const seen = new Set(list.map((f) => f.planId))
  const added = []
  for (const item of items) {
    if (seen.has(item.planId)) continue
    seen.add(item.planId)
    added.push(item)
  }
  return { list: [...list, ...added], hasMore }
}

// The face code inside a fetch_plan answer, whose view_data is a JSON text.
export function faceCodeFromPlan(answer) {
  let view = answer?.view_data
  if (view === undefined || view === null) throw new Error('No view data')
  if (typeof view === 'string') view = JSON.parse(view)
  const code = view?.face_data
  if (typeof code !== 'string' || code === '') throw new Error('No face data')
  return code
}

// The record kept in the face cache and among the favourites.
export function faceRecord(artId, item, faceCode) {
  return { plan_id: artId, author_name: item.name ?? '', face_code: faceCode, image_url: item.pictureUrl ?? '' }
}

// Reading a fetch_plan answer on the Face Fetcher page.

const asObject = (v) => (typeof v === 'string' ? JSON.parse(v) : v)

// The answer's fields with face_data set to the face code of view_data, else of the answer itself.
export function faceResult(answer) {
  const plan = asObject(answer)
  const view = asObject(plan?.view_data)
  const faceData = view?.face_data ?? plan?.face_data
  if (faceData === undefined || faceData === null) throw new Error('Invalid response format')
  return { ...plan, face_data: typeof faceData === 'string' ? faceData : JSON.stringify(faceData) }
}

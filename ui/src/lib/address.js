// The pieces of a web address between the places where a line may break
// in it: after each "/" and ".", never inside a name.
export function addressPieces(address) {
  return String(address).match(/[^/.]*(?:[/.]+|$)/g).filter((piece) => piece !== '')
}

import jsQR from 'jsqr'

// The text of the QR code in RGBA pixels, trying the image as it is and then inverted; null when none.
export function decodeQr(rgba, width, height) {
  const code = jsQR(rgba, width, height, { inversionAttempts: 'attemptBoth' })
  return code ? code.data : null
}

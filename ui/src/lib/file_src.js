// The address under which the web view loads a local file through one of
// the shell's schemes: the protocol, the local host, and the whole path
// percent-encoded as a single path segment.
export function convertFileSrc(filePath, protocol = 'asset') {
  return `${protocol}://localhost/${encodeURIComponent(filePath)}`
}

// Reads a large cached file through the asset scheme, dropping each piece
// as it arrives, and reports the main loop's longest stall meanwhile and
// how much the window's peak memory grew. testArgs: path.
const peakBefore = (await probe("peak_memory")).kb;
await probe("stalls", { reset: true });
const response = await fetch(window.__VESPER__.convertFileSrc(testArgs.path));
const reader = response.body.getReader();
let bytes = 0;
for (;;) {
    const { done, value } = await reader.read();
    if (done)
        break;
    bytes += value.length;
}
await sleep(100); // a stall right after the last piece still counts
const stalls = await probe("stalls");
const peakGrowthKb = (await probe("peak_memory")).kb - peakBefore;
return { status: response.status, bytes,
         worstStallMs: stalls.worstMs, ticks: stalls.ticks, peakGrowthKb };

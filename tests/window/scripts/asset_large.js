// Reads a large cached file through the asset scheme, dropping each piece
// as it arrives; reports the main loop's longest stall meanwhile, the same
// for reading a Blob of the same size made in the page (the engine's own
// cost, with nothing of the asset scheme in it), and how much the window's
// peak memory grew. testArgs: path, bytes.
const drain = async (response) => {
    const reader = response.body.getReader();
    let bytes = 0;
    for (;;) {
        const { done, value } = await reader.read();
        if (done)
            return bytes;
        bytes += value.length;
    }
};
const timed = async (read) => {
    await probe("stalls", { reset: true });
    const bytes = await read();
    await sleep(100); // a stall right after the last piece still counts
    return { bytes, worstMs: (await probe("stalls")).worstMs };
};
const peakBefore = (await probe("peak_memory")).kb;
const control = await timed(() => drain(new Response(new Blob([new Uint8Array(testArgs.bytes)]))));
let status = 0;
const asset = await timed(async () => {
    const response = await fetch(window.__VESPER__.convertFileSrc(testArgs.path));
    status = response.status;
    return drain(response);
});
const peakGrowthKb = (await probe("peak_memory")).kb - peakBefore;
return { status, bytes: asset.bytes, worstStallMs: asset.worstMs, controlStallMs: control.worstMs, peakGrowthKb };

// Shows testArgs.urls as pictures and times it from the first call to every
// picture drawn. In the program's window each picture goes through
// download_and_cache_image and the asset scheme, as the face cards do; with
// testArgs.direct (the bare window) the page loads the addresses itself.
const box = document.createElement("div");
box.style.cssText = "position:fixed;inset:0;z-index:99999;display:flex;flex-wrap:wrap;background:#000";
document.body.appendChild(box);
const show = (src) => new Promise((resolve, reject) => {
    const img = new Image(40, 50);
    img.onload = () => img.decode().then(resolve, resolve);
    img.onerror = () => reject(new Error("picture not shown: " + src));
    img.src = src;
    box.appendChild(img);
});
const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
await frame();
// The main loop's longest stall over a quiet second first, as the machine's own floor.
await probe("stalls", { reset: true });
await sleep(1000);
const idle = await probe("stalls", { reset: true });
const start = performance.now();
await Promise.all(testArgs.urls.map(async (url) => {
    const src = testArgs.direct ? url : window.__VESPER__.convertFileSrc(await invoke("download_and_cache_image", { url }));
    await show(src);
}));
await frame();
const ms = performance.now() - start;
const stalls = await probe("stalls");
const gap = (s) => (s.worstMs === undefined ? null : s.worstMs);
return { ms, worstGapMs: gap(stalls), idleGapMs: gap(idle) };

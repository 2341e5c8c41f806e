// An outside page in a frame tries a cached picture every way it can; then
// the page shows the same picture itself. testArgs: outside (the frame's
// address), image (the picture's path).
const asset = window.__VESPER__.convertFileSrc(testArgs.image);
const frame = await new Promise((resolve, reject) => {
    window.addEventListener("message", (event) => resolve(JSON.parse(event.data)));
    const iframe = document.createElement("iframe");
    iframe.src = testArgs.outside + "?asset=" + encodeURIComponent(asset);
    document.body.appendChild(iframe);
    setTimeout(() => reject(new Error("the frame did not report")), 20000);
});
const own = await new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve([img.naturalWidth, img.naturalHeight]);
    img.onerror = () => resolve(null);
    img.src = asset;
});
return { frame, own };

// Face Fetcher: the empty-code check, then QR screenshots picked and dropped.
// testArgs: qr, inverted, plain, text (paths under image_cache).
const $ = (sel, root = document) => root.querySelector(sel);
// Opens a route once the first page is shown (an earlier change of the hash can
// be overtaken by the router's own start).
async function show(path) {
    await waitFor(() => document.querySelector("[data-testid=page-area] > *"), 10000);
    location.hash = "#" + path;
}
const input = () => $("#face-code");
const qrMessage = () => ($("[data-testid=qr-message]") || { textContent: "" }).textContent.trim();
const fetchError = () => ($("[data-testid=fetch-error]") || { textContent: "" }).textContent.trim();
const typeCode = (value) => {
    input().value = value;
    input().dispatchEvent(new Event("input", { bubbles: true }));
};
async function file(path, type) {
    const blob = await (await fetch(window.__VESPER__.convertFileSrc(path))).blob();
    return new File([blob], path.split("/").pop(), { type });
}
async function pick(f) {
    const dt = new DataTransfer();
    dt.items.add(f);
    const picker = $("input[type=file]");
    picker.files = dt.files;
    picker.dispatchEvent(new Event("change", { bubbles: true }));
}
async function drop(f) {
    const dt = new DataTransfer();
    dt.items.add(f);
    const zone = $("[data-testid=drop-zone]");
    zone.dispatchEvent(new DragEvent("dragover", { dataTransfer: dt, bubbles: true, cancelable: true }));
    const highlighted = await waitFor(() => zone.className.includes("bg-primary/10")).catch(() => false);
    zone.dispatchEvent(new DragEvent("drop", { dataTransfer: dt, bubbles: true, cancelable: true }));
    return highlighted;
}
const state = () => ({ code: input().value, qrMessage: qrMessage(), fetchError: fetchError(), result: !!$("[data-testid=face-result]") });

await show("/fetcher");
await waitFor(() => input(), 10000);
const out = {};
typeCode("   ");
[...document.querySelectorAll("button")].find((b) => b.textContent.includes("Fetch Face Data")).click();
await waitFor(() => fetchError());
out.blank = state();

await pick(await file(testArgs.qr, "image/png"));
await waitFor(() => input().value !== "   ");
out.picked = state();

typeCode("typed before the drop");
out.highlighted = await drop(await file(testArgs.inverted, "image/png"));
await waitFor(() => input().value !== "typed before the drop");
await sleep(300);
out.droppedInverted = state();

await drop(await file(testArgs.plain, "image/png"));
await waitFor(() => qrMessage());
out.noCode = state();

await drop(await file(testArgs.text, "text/plain"));
await waitFor(() => qrMessage() === "Please upload an image file");
out.notImage = state();
return out;

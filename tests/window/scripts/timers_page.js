// The Timers page: the recurring rows, then "Notify me" ticked.
// testArgs: tick, holdUntil (an image path under image_cache: the window stays open until it loads).
const $ = (sel, root = document) => root.querySelector(sel);
// Opens a route once the first page is shown (an earlier change of the hash can
// be overtaken by the router's own start).
async function show(path) {
    await waitFor(() => document.querySelector("[data-testid=page-area] > *"), 10000);
    location.hash = "#" + path;
}
const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];
const rows = () =>
    $$("[data-timer]").map((r) => ({ id: r.dataset.timer, text: r.textContent.replace(/\s+/g, " ").trim(), left: $("[data-time-left]", r).textContent.trim() }));

await show("/timers");
await waitFor(() => $$("[data-timer]").length > 0, 10000);
const first = rows();
await sleep(2100);
const later = rows();
const out = { first, later, countdowns: $$("[data-countdown]").length, notifyLabel: $("label").textContent.trim() };
if (testArgs.tick) {
    const box = $("input[type=checkbox]");
    box.click();
    out.ticked = box.checked;
    await sleep(300);
    out.toasts = $$(".toast-message").map((t) => t.textContent.trim());
}
if (testArgs.holdUntil) {
    await waitForCachedFile(testArgs.holdUntil, 90000);
}
return out;

// The Timers page: "Notify me" ticked, then the test clock set going; the
// window stays open until the test has the notification.
// testArgs: holdUntil (an image path under image_cache).
const $ = (sel, root = document) => root.querySelector(sel);
const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];
// Opens a route once the first page is shown (an earlier change of the hash can
// be overtaken by the router's own start).
async function show(path) {
    await waitFor(() => document.querySelector("[data-testid=page-area] > *"), 10000);
    location.hash = "#" + path;
}

await show("/timers");
await waitFor(() => $$("[data-timer]").length > 0, 15000);
const box = $("input[type=checkbox]");
box.click();
const out = { ticked: box.checked, clock: (await probe("run_clock")).now };
await waitForCachedFile(testArgs.holdUntil, 90000);
out.toasts = $$(".toast-message").map((t) => t.textContent.trim());
return out;

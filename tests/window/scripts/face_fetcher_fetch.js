// Face Fetcher: a typed code fetched with Enter and copied (held open until the
// clipboard was read), then a code whose answer holds no face data.
// testArgs: code, bad, holdUntil (an image path under image_cache).
const $ = (sel, root = document) => root.querySelector(sel);
const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];
// Opens a route once the first page is shown (an earlier change of the hash can
// be overtaken by the router's own start).
async function show(path) {
    await waitFor(() => document.querySelector("[data-testid=page-area] > *"), 10000);
    location.hash = "#" + path;
}
const input = () => $("#face-code");
const typeCode = (value) => {
    input().value = value;
    input().dispatchEvent(new Event("input", { bubbles: true }));
};
const toastTexts = () => $$(".toast-message").map((t) => t.textContent.trim());
const holdUntilReleased = () => waitForCachedFile(testArgs.holdUntil, 20000);

await show("/fetcher");
await waitFor(() => input(), 10000);
typeCode(testArgs.code);
input().dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
const card = await waitFor(() => $("[data-testid=face-result]"), 10000);
const out = {
    author: $("h2", card).textContent.trim(),
    message: $("p", card).textContent.trim(),
    tiles: $$(".rounded-lg", card).map((t) => [...t.children].map((c) => c.textContent.trim()).join(" ")),
    picture: $("img", card).getAttribute("src"),
    faceData: $("textarea").value,
};
out.pictureShown = await waitFor(() => $("img", card).complete && $("img", card).naturalWidth > 0, 10000).catch(() => false);
[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Copy").click();
await waitFor(() => toastTexts().length > 0);
out.toasts = toastTexts();
await holdUntilReleased();

typeCode(testArgs.bad);
[...document.querySelectorAll("button")].find((b) => b.textContent.includes("Fetch Face Data")).click();
await waitFor(() => $("[data-testid=fetch-error]"), 10000);
out.badError = $("[data-testid=fetch-error]").textContent.trim();
out.badResult = !!$("[data-testid=face-result]");
return out;

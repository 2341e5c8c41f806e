// Community Faces: one preset copied twice (held open until the clipboard was read).
// testArgs: plan (ART id), holdUntil (an image path under image_cache).
const $ = (sel, root = document) => root.querySelector(sel);
const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];
// Opens a route once the first page is shown (an earlier change of the hash can
// be overtaken by the router's own start).
async function show(path) {
    await waitFor(() => document.querySelector("[data-testid=page-area] > *"), 10000);
    location.hash = "#" + path;
}
const toastTexts = () => $$(".toast-message").map((t) => t.textContent.trim());
const card = () => $(`article.face-card[data-plan="${testArgs.plan}"]`);
const copyButton = () => $("[data-testid=copy-face]", card());

await show("/faces");
await waitFor(() => card(), 15000);
const out = {};
copyButton().click();
await waitFor(() => toastTexts().length === 1, 15000);
out.first = toastTexts();
await waitFor(() => copyButton().textContent.includes("Copied"));
out.copiedLabel = copyButton().textContent.trim();
copyButton().click();
await waitFor(() => toastTexts().length === 2, 15000);
out.second = toastTexts();
await waitFor(() => copyButton().textContent.includes("Copy Face"), 5000);
await waitForCachedFile(testArgs.holdUntil, 20000);
return out;

// Saved Favorites: the cards, Copy Code (held open until the clipboard was read), Remove.
// testArgs: copy (face code), remove (face code), holdUntil (an image path under image_cache).
const $ = (sel, root = document) => root.querySelector(sel);
// Opens a route once the first page is shown (an earlier change of the hash can
// be overtaken by the router's own start).
async function show(path) {
    await waitFor(() => document.querySelector("[data-testid=page-area] > *"), 10000);
    location.hash = "#" + path;
}
const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];
const cards = () => $$("[data-testid=favorite-card]").map((c) => ({ code: c.dataset.code, text: c.textContent.replace(/\s+/g, " ").trim(), img: $("img", c).getAttribute("src") }));
const toastTexts = () => $$(".toast-message").map((t) => t.textContent.trim());
const card = (code) => $$("[data-testid=favorite-card]").find((c) => c.dataset.code === code);

await show("/favorites");
await waitFor(() => $("[data-testid=favorite-card]") || document.body.textContent.includes("No saved faces yet"), 10000);
const out = { cards: cards(), empty: document.body.textContent.includes("No saved faces yet") };
if (testArgs.copy) {
    [...card(testArgs.copy).querySelectorAll("button")].find((b) => b.textContent.includes("Copy Code")).click();
    await waitFor(() => toastTexts().length > 0);
    await waitForCachedFile(testArgs.holdUntil, 20000);
}
if (testArgs.remove) {
    $("button[title='Remove Favorite']", card(testArgs.remove)).click();
    await waitFor(() => !card(testArgs.remove));
}
out.after = cards();
out.toasts = toastTexts();
return out;

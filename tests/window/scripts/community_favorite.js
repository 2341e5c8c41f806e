// Community Faces: the heart of one preset, and what the cards show as favourites.
// testArgs: plan (ART id), toggle (click the heart).
const $ = (sel, root = document) => root.querySelector(sel);
const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];
// Opens a route once the first page is shown (an earlier change of the hash can
// be overtaken by the router's own start).
async function show(path) {
    await waitFor(() => document.querySelector("[data-testid=page-area] > *"), 10000);
    location.hash = "#" + path;
}
const toastTexts = () => $$(".toast-message").map((t) => t.textContent.trim());
const marked = () => $$("article.face-card").filter((c) => $("[title=Favorite] svg", c).getAttribute("class").includes("fill-pink-500")).map((c) => c.dataset.plan);
const card = () => $(`article.face-card[data-plan="${testArgs.plan}"]`);

await show("/faces");
await waitFor(() => card(), 15000);
await sleep(500);
const out = { markedBefore: marked() };
if (testArgs.toggle) {
    $("[title=Favorite]", card()).click();
    await waitFor(() => toastTexts().length > 0, 15000);
    out.toasts = toastTexts();
    out.markedAfter = marked();
}
return out;

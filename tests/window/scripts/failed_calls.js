// Each page that waits on a call, with the call failing (the stand-in hangs
// up): what the page shows once it has failed, and the same action again.
// testArgs: code (ART code), player (a nickname), plan (ART id of a card
// whose picture fails), holdUntil (an image path under image_cache).
const $ = (sel, root = document) => root.querySelector(sel);
const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];
const text = (el) => (el ? el.textContent.replace(/\s+/g, " ").trim() : "");
const shownPage = () => $("[data-testid=page-area] > :not([style*='display: none'])");
const spinning = () => !!$(".animate-spin", shownPage());
async function show(path) {
    await waitFor(() => shownPage(), 10000);
    location.hash = "#" + path;
    await waitFor(() => shownPage()?.dataset.page === path, 10000);
}
const type = (input, value) => {
    input.value = value;
    input.dispatchEvent(new Event("input", { bubbles: true }));
};
const toasts = () => $$(".toast-message").map((t) => t.textContent.trim());
const out = {};

// Face Fetcher.
await show("/fetcher");
const fetchButton = () => $$("button", shownPage()).find((b) => /Fetch/.test(b.textContent));
type($("#face-code"), testArgs.code);
fetchButton().click();
await waitFor(() => $("[data-testid=fetch-error]"), 20000);
await waitFor(() => !fetchButton().disabled, 5000).catch(() => {});
out.fetcher = { error: text($("[data-testid=fetch-error]")), button: text(fetchButton()), disabled: fetchButton().disabled, spinning: spinning() };
fetchButton().click();
await waitFor(() => $("[data-testid=face-result]"), 20000);
out.fetcherAgain = { result: text($("[data-testid=face-result] h2")), error: !!$("[data-testid=fetch-error]") };

// Player Lookup: the second answer is a player with a huge nickname.
await show("/lookup");
const searchButton = () => $("button[type=submit]", shownPage());
type($("input[placeholder='Enter Player Name or ID']"), testArgs.player);
await waitFor(() => !searchButton().disabled, 5000);
searchButton().click();
await waitFor(() => $("[data-testid=lookup-error]"), 20000);
await waitFor(() => !searchButton().disabled, 5000).catch(() => {});
out.lookup = { error: text($("[data-testid=lookup-error]")), disabled: searchButton().disabled, spinning: spinning() };
searchButton().click();
const heading = await waitFor(() => $("[data-testid=player-banner] h2"), 20000);
out.lookupAgain = { nickname: heading.textContent.trim().length, error: !!$("[data-testid=lookup-error]") };
out.headingTitle = heading.getAttribute("title").length;
// The pointer over the heading, long enough for its tooltip to show.
await waitFor(() => !searchButton().disabled, 5000).catch(() => {});
const r = heading.getBoundingClientRect();
await probe("stalls", { reset: true });
await probe("click", { x: r.left + Math.min(r.width, 200) / 2, y: r.top + r.height / 2 });
await sleep(1500);
out.hoverStall = await probe("stalls");

// Community Faces: the first page fails, then the second.
await show("/faces");
const failed = () => $("[data-testid=load-failed]", shownPage());
const cards = () => $$("article.face-card", shownPage()).length;
const faces = () => ({
    failed: failed() ? text($("p", failed())) : "",
    retry: !!(failed() && $("button", failed())),
    empty: shownPage().textContent.includes("No faces found matching your filters."),
    spinning: spinning(),
    cards: cards(),
});
await waitFor(() => failed(), 20000);
out.facesFirst = faces();
$("button", failed()).click();
await waitFor(() => cards() === 12, 20000);
await waitFor(() => !spinning(), 5000).catch(() => {});
out.facesRetried = faces();
const area = $("[data-testid=page-area]");
area.scrollTop = area.scrollHeight;
await waitFor(() => failed(), 20000);
out.facesNext = faces();
$("button", failed()).click();
await waitFor(() => cards() >= 24, 20000);
out.facesNextRetried = { failed: !!failed(), cards: cards() };

// The share dialog of a card whose picture cannot be downloaded.
area.scrollTop = 0;
const card = await waitFor(() => $(`article.face-card[data-plan="${testArgs.plan}"]`), 10000);
$("[title=Share]", card).click();
const dialog = () => $("[role=dialog]");
await waitFor(() => dialog() && $("[data-testid=share-status]", dialog()), 20000);
const dialogButton = (label) => $$("button", dialog()).find((b) => text(b) === label);
out.share = {
    status: text($("[data-testid=share-status]", dialog())),
    spinning: !!$(".animate-spin", dialog()),
    copyDisabled: dialogButton("Copy").disabled,
    saveDisabled: dialogButton("Save").disabled,
};
$("button[title=Close]", dialog()).click();
await waitFor(() => !dialog(), 5000);

// Saved Favorites: the folder is a file until the test has this report.
await show("/favorites");
await waitFor(() => failed(), 20000);
out.favorites = {
    failed: text($("p", failed())),
    empty: shownPage().textContent.includes("No saved faces yet"),
    spinning: spinning(),
    toasts: toasts(),
};
await probe("report", { value: "favorites failed" });
await waitForCachedFile(testArgs.holdUntil, 20000);
$("button", failed()).click();
await waitFor(() => shownPage().textContent.includes("No saved faces yet"), 10000);
out.favoritesRetried = { failed: !!failed() };
return out;

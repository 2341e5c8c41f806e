// Player Lookup: a player found (the shot from the image cache), then one not found.
// testArgs: found, missing.
const $ = (sel, root = document) => root.querySelector(sel);
const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];
// Opens a route once the first page is shown (an earlier change of the hash can
// be overtaken by the router's own start).
async function show(path) {
    await waitFor(() => document.querySelector("[data-testid=page-area] > *"), 10000);
    location.hash = "#" + path;
}
const text = (el) => (el ? el.textContent.replace(/\s+/g, " ").trim() : null);
async function search(query) {
    const input = $("input[placeholder='Enter Player Name or ID']");
    input.value = query;
    input.dispatchEvent(new Event("input", { bubbles: true }));
    $("form").requestSubmit();
}

await show("/lookup");
await waitFor(() => $("form"), 10000);
const out = {};
out.blankDisabled = $("button[type=submit]").disabled;
await search(testArgs.found);
const banner = await waitFor(() => $("[data-testid=player-banner]"), 15000);
await waitFor(() => !$("button[type=submit]").disabled);
out.found = {
    shot: banner && $("img", banner) ? $("img", banner).getAttribute("src") : null,
    shotLoaded: banner && $("img", banner) ? await waitFor(() => $("img", banner).complete && $("img", banner).naturalWidth > 0).catch(() => false) : false,
    nickname: text($("h2", banner)),
    dot: $("[title=Online], [title=Offline]", banner).getAttribute("title"),
    chips: $$(".rounded-full.bg-white\\/10", banner).map(text),
    sign: text($("[data-testid=player-sign]")),
    grid: $$("[data-testid=player-grid] > div").map((t) => [...t.children].map(text).join(" ")),
    steam: $("[data-testid=player-grid] a") ? $("[data-testid=player-grid] a").getAttribute("href") : null,
    page: text($("[data-testid=page-area]")),
};
// A long nickname without spaces: cut with an ellipsis, the status dot in view.
await search(testArgs.long);
await waitFor(() => $("[data-testid=player-banner] h2")?.textContent.trim() === testArgs.long, 15000);
await waitFor(() => !$("button[type=submit]").disabled);
{
    const banner = $("[data-testid=player-banner]");
    const name = $("h2", banner);
    const dot = $("[title=Online], [title=Offline]", banner).getBoundingClientRect();
    const edge = banner.getBoundingClientRect();
    out.long = {
        cut: name.scrollWidth > name.clientWidth,
        ellipsis: getComputedStyle(name).textOverflow,
        dotInView: dot.width > 0 && dot.left >= edge.left && dot.right <= edge.right,
    };
}
await search(testArgs.missing);
await waitFor(() => $("[data-testid=lookup-error]"), 15000);
out.missing = { error: text($("[data-testid=lookup-error]")), banner: !!$("[data-testid=player-banner]") };
return out;

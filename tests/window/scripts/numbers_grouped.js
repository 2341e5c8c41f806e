// Grouped numbers on every page that shows them: a calculator's total, the
// Face Fetcher's tiles and the Player Lookup's power.
// testArgs: code (a plan to fetch), player (a name to look up).
const $ = (sel, root = document) => root.querySelector(sel);
const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];
const text = (el) => (el ? el.textContent.replace(/\s+/g, " ").trim() : null);
const shownPage = () => $("[data-testid=page-area] > :not([style*='display: none'])");
const type = (input, value) => {
    input.value = value;
    input.dispatchEvent(new Event("input", { bubbles: true }));
};

await waitFor(() => shownPage(), 10000);
const out = { languages: navigator.languages };

location.hash = "#/tools/gear-enhancement";
out.total = text(await waitFor(() => $("[data-testid=total]", shownPage()), 10000));

location.hash = "#/fetcher";
const code = await waitFor(() => $("#face-code"), 10000);
type(code, testArgs.code);
code.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
const card = await waitFor(() => $("[data-testid=face-result]"), 15000);
out.tiles = $$(".rounded-lg", card).map((t) => [...t.children].map((c) => c.textContent.trim()).join(" "));

location.hash = "#/lookup";
const query = await waitFor(() => $("input[placeholder='Enter Player Name or ID']"), 10000);
type(query, testArgs.player);
$("form").requestSubmit();
await waitFor(() => $("[data-testid=player-banner]"), 15000);
out.power = $$("span, p, div", shownPage()).map(text).find((t) => /^[\d.,\s\u00a0\u202f]+ Power$/.test(t)) ?? null;
return out;

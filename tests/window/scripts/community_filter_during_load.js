// Community Faces: a filter changed while page 1 is still loading is loaded
// when that load ends; the list then shows what the filter names.
const $ = (sel, root = document) => root.querySelector(sel);
const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];
const cards = () => $$("article.face-card");
const loading = () => !!$("[data-testid=page-area] .animate-spin");

await waitFor(() => document.querySelector("[data-testid=page-area] > *"), 10000);
location.hash = "#/faces";
// Page 1 is held at the server until the test hears of the change.
await waitFor(() => loading() && $$("select").length === 3, 15000);
const gender = $$("select")[1];
gender.value = "1";
gender.dispatchEvent(new Event("change", { bubbles: true }));
await probe("report", { value: "changed" });
await waitFor(() => !loading() && cards().length > 0, 15000);
await sleep(300);
await waitFor(() => !loading(), 15000);
return {
    label: gender.selectedOptions[0].textContent.trim(),
    cards: cards().length,
    badges: [...new Set(cards().map((c) => $("span", c).textContent.trim()))],
};

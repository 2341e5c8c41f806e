// The Checklist page: sections as loaded, then ticks, a pin and a reset.
// testArgs: act (false: only read what is shown).
const $ = (sel, root = document) => root.querySelector(sel);
const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];
// Opens a route once the first page is shown (an earlier change of the hash can
// be overtaken by the router's own start).
async function show(path) {
    await waitFor(() => document.querySelector("[data-testid=page-area] > *"), 10000);
    location.hash = "#" + path;
}
const toastTexts = () => $$(".toast-message").map((t) => t.textContent.trim());
const shown = () => ({
    sections: Object.fromEntries($$("[data-section]").map((s) => [s.dataset.section, $$("[data-task]", s).map((r) => r.dataset.task)])),
    done: $$("[data-task][aria-checked=true]").map((r) => r.dataset.task),
});

await show("/checklist");
await waitFor(() => $("[data-section=daily] [data-task]"), 10000);
const before = shown();
if (!testArgs.act) return { before };

$("[data-task=daily-energy]").click();
$("[data-task=daily-chess]").click();
$("[data-task=weekly-cap-coin] button[title='Pin to top']").click();
$("[data-task=weekly-heros-realm]").click();
$("[data-task=bp-period-level-35]").click();
await waitFor(() => $("[data-section=pinned] [data-task=weekly-cap-coin]"));
[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Reset Weeklies").click();
await waitFor(() => toastTexts().includes("Reset weekly checklist!"));
// Every change saves the whole object; wait until the last one is on disk.
await waitFor(async () => {
    const p = await invoke("get_checklist_prefs", {});
    return p.completionCounts["weekly-heros-realm"] === 0 && p.pinned["weekly-cap-coin"] === true;
});
return { before, after: shown(), toasts: toastTexts() };

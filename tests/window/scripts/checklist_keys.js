// The Checklist from the keyboard: real key presses on the pin buttons and
// on the rows. Each step records what the page shows once it has settled.
// Last, the focus ring of a row reached by Tab, beside a button's.
const $ = (sel, root = document) => root.querySelector(sel);
const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];
const row = (id) => $(`[data-task="${id}"]`);
const pinned = () => $$("[data-section=pinned] [data-task]").map((r) => r.dataset.task);
const done = () => $$("[data-task][aria-checked=true]").map((r) => r.dataset.task);
const focused = () => document.activeElement?.getAttribute("title") ?? document.activeElement?.dataset?.task ?? "";
// Presses a key and waits (a while at most) for `expected`; then what is shown.
async function press(key, expected) {
    const sent = await probe("key", { key });
    if (!sent.sent) throw new Error("key not sent: " + JSON.stringify(sent));
    await waitFor(expected, 3000).catch(() => {});
    await sleep(200);
    return { pinned: pinned(), done: done() };
}

await waitFor(() => document.querySelector("[data-testid=page-area] > *"), 10000);
location.hash = "#/checklist";
await waitFor(() => row("daily-energy"), 10000);

const out = {};
row("daily-energy").focus();
await probe("key", { key: "Tab" });
await waitFor(() => focused() === "Pin to top", 3000).catch(() => {});
out.tabbedTo = focused();
out.enterOnPin = await press("Return", () => pinned().includes("daily-energy"));

$("[data-task=daily-energy] button[title=Unpin]")?.focus();
out.spaceOnUnpin = await press("space", () => !pinned().includes("daily-energy"));

$("[data-task=weekly-cap-coin] button[title='Pin to top']").focus();
out.spaceOnPin = await press("space", () => pinned().includes("weekly-cap-coin"));

row("daily-chess").focus();
out.spaceOnRow = await press("space", () => done().includes("daily-chess"));
row("weekly-heros-realm").focus();
out.enterOnRow = await press("Return", () => done().includes("weekly-heros-realm"));

const ring = (el) => {
    const c = getComputedStyle(el);
    return { style: c.outlineStyle, width: c.outlineWidth, color: c.outlineColor };
};
$("[data-task=daily-energy] button").focus();
await probe("key", { key: "Tab" });
await waitFor(() => document.activeElement?.dataset?.task, 3000).catch(() => {});
const focusedRow = document.activeElement;
out.rowRing = ring(focusedRow);
await probe("key", { key: "Tab" });
await waitFor(() => document.activeElement?.tagName === "BUTTON", 3000).catch(() => {});
out.buttonRing = ring(document.activeElement);
out.leftRowRing = ring(focusedRow);

// Every change saves the whole object; wait until the last one is on disk.
await waitFor(async () => (await invoke("get_checklist_prefs", {})).completionCounts?.["weekly-heros-realm"] === 1, 5000)
    .catch(() => {});
return out;

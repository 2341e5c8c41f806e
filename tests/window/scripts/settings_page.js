// The Settings page: what it loads, a good save, then entries the store refuses.
// testArgs: bad (cache size entries to try after the good save).
const $ = (sel, root = document) => root.querySelector(sel);
// Opens a route once the first page is shown (an earlier change of the hash can
// be overtaken by the router's own start).
async function show(path) {
    await waitFor(() => document.querySelector("[data-testid=page-area] > *"), 10000);
    location.hash = "#" + path;
}
const saveButton = () => [...document.querySelectorAll("button")].find((b) => /Save Settings|Saving\.\.\./.test(b.textContent));
const status = () => $("[data-testid=settings-status]").textContent.trim();
const limit = () => $("#cache-size");
const toggle = () => $("[role=switch]");
const setLimit = (value) => {
    limit().value = value;
    limit().dispatchEvent(new Event("input", { bubbles: true }));
};
// Saves and answers every status text shown from the click until the save ended.
async function save() {
    const seen = [];
    const observer = new MutationObserver(() => seen.push(status()));
    observer.observe($("[data-testid=settings-status]"), { childList: true, characterData: true, subtree: true });
    saveButton().click();
    await waitFor(() => !saveButton().disabled && seen.length > 0 && status() !== "" && seen.at(-1) === status());
    observer.disconnect();
    return seen;
}

await show("/settings");
await waitFor(() => limit() && limit().value === String(testArgs.expectLimit), 10000);
const loaded = { limit: limit().value, offline: toggle().getAttribute("aria-checked") };

toggle().focus();
toggle().dispatchEvent(new KeyboardEvent("keydown", { key: " ", code: "Space", bubbles: true, cancelable: true }));
await waitFor(() => toggle().getAttribute("aria-checked") === "true");
setLimit("1234");
const saved = await save();
await waitFor(() => status() === "", 6000);

const refused = {};
for (const entry of testArgs.bad) {
    setLimit(entry);
    refused[entry] = await save();
}
// A failed save right after a good one: the failure stays past the moment the
// good one's message would have been cleared.
setLimit("1234");
await save();
const goodAt = Date.now();
setLimit("");
await save();
await sleep(Math.max(0, goodAt + 3500 - Date.now()));
const failureKept = status();
return { loaded, saved, refused, failureKept, savingLabel: saveButton().textContent.trim() };

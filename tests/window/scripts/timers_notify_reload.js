// "Notify me" ticked, then the web process ends; the reloaded page shows
// the box unticked and sets the test clock going, then waits past the
// arena's start.
const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];
await waitFor(() => document.querySelector("[data-testid=page-area] > *"), 10000);
if (testRestarts === 0) {
    location.hash = "#/timers";
    await waitFor(() => $$("[data-timer]").length > 0, 15000);
    const box = document.querySelector("input[type=checkbox]");
    box.click();
    await sleep(1000);
    await probe("report", { value: { ticked: box.checked } });
    await probe("kill_web_process");
    await sleep(20000);
}
await waitFor(() => $$("[data-timer]").length > 0, 15000);
const out = { run: testRestarts, ticked: document.querySelector("input[type=checkbox]").checked };
out.clock = (await probe("run_clock")).now;
await sleep(6000);
return out;

// What the page leaves when its web process ends, and what the new page
// finds. Run 0: on the Timers page, a save dialog open (testArgs.dialog),
// a part of a long argument text posted, then an outside frame that never
// yields or allocates without end (testArgs.frame: spin.html or grow.html),
// and the user clicks at the page, until its web process is ended. Run 1 (the reloaded page): what it shows, and a call of more than
// 1 MiB.
const $ = (sel, root = document) => root.querySelector(sel);
const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];
await waitFor(() => document.querySelector("[data-testid=page-area] > *"), 10000);
if (testRestarts === 0) {
    location.hash = "#/timers";
    await waitFor(() => $$("[data-timer]").length > 0, 15000);
    if (testArgs.dialog) {
        invoke("plugin:dialog|save", { defaultPath: testArgs.savePath });
        await waitFor(async () => (await probe("file_dialog")).open, 10000);
    }
    // The first part of a long text, as the bridge sends it; its last part
    // never comes.
    await probe("bridge_world", {
        script: "return await window.webkit.messageHandlers.vesper.postMessage("
            + "{key: testKey, part: '1', args: '{\"prefs\": \"' + 'x'.repeat(1 << 20)}).catch((e) => e.message);",
    });
    await probe("report", { value: { run: 0, hash: location.hash } });
    // The user clicks at the page every second once it stands still, until
    // its web process is ended (the engine notices a web process that does
    // not answer only when it hands it input); however slow the machine.
    for (let afterMs = 3000; afterMs <= 50000; afterMs += 1000)
        await probe("click", { x: 300, y: 300, afterMs });
    const frame = document.createElement("iframe");
    frame.src = testArgs.outside + "/" + testArgs.frame;
    document.body.appendChild(frame);
    await sleep(60000);
    return { run: 0, survived: true };
}
await waitFor(() => $$("[data-timer]").length > 0, 15000);
const state = await probe("window_state");
const dialog = await probe("file_dialog");
let large;
try {
    await invoke("save_checklist_prefs", { prefs: { pinned: ["x".repeat(3 << 20)] } });
    large = "saved";
} catch (e) {
    large = String(e);
}
return {
    run: testRestarts,
    hash: location.hash,
    notice: state.notice,
    dialogOpen: dialog.open,
    large,
};

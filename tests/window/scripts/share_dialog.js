// The share dialog: the buttons while the preview is generated (its picture
// held at the server until the report is read) and after, a cancelled save,
// a save to a chosen path, a copy (held open until the clipboard was read).
// testArgs: plan (ART id), savePath, holdUntil (an image path under image_cache).
const $ = (sel, root = document) => root.querySelector(sel);
const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];
// Opens a route once the first page is shown (an earlier change of the hash can
// be overtaken by the router's own start).
async function show(path) {
    await waitFor(() => document.querySelector("[data-testid=page-area] > *"), 10000);
    location.hash = "#" + path;
}
const dialog = () => $("[role=dialog]");
const button = (label) => $$("button", dialog()).find((b) => b.textContent.trim() === label);
const status = () => ($("[data-testid=share-status]") || { textContent: "" }).textContent.trim();
const card = () => $(`article.face-card[data-plan="${testArgs.plan}"]`);

await show("/faces");
await waitFor(() => card(), 15000);
$("[title=Share]", card()).click();
await waitFor(() => dialog(), 5000);
// The picture is held at the server until the test has this report.
const buttons = () => ({
    loader: !!$("svg.animate-spin", dialog()),
    shown: !!$("img[alt='Share Preview']", dialog()),
    copyDisabled: button("Copy").disabled,
    saveDisabled: button("Save").disabled,
});
const out = { whileGenerating: buttons() };
await probe("report", { value: { generating: out.whileGenerating } });
const preview = await waitFor(() => $("img[alt='Share Preview']", dialog()), 30000);
out.generated = buttons();
out.preview = preview.getAttribute("src").slice(0, 22);
out.previewSize = await waitFor(() => (preview.naturalWidth > 0 ? [preview.naturalWidth, preview.naturalHeight] : null)).catch(() => null);

button("Save").click();
out.dialogShown = await waitFor(async () => { const d = await probe("file_dialog"); return d.open ? d : null; }, 10000);
await probe("answer_file_dialog", {});
await sleep(500);
out.afterCancel = status();

button("Save").click();
await waitFor(async () => (await probe("file_dialog")).open, 10000);
await probe("answer_file_dialog", { path: testArgs.savePath });
await waitFor(() => status() === "Saved!", 20000);
out.saved = status();
await waitFor(() => status() === "", 5000);

button("Copy").click();
await waitFor(() => status() === "Copied!", 20000);
out.copied = status();
await waitForCachedFile(testArgs.holdUntil, 20000);

$("button[title=Close]", dialog()).click();
await waitFor(() => !dialog(), 5000);
$("[title=Share]", card()).click();
await waitFor(() => dialog(), 5000);
out.reopenedStatus = status();
return out;

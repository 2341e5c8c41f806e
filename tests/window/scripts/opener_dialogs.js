// The opener (command and link clicks) and the file-save dialog.
// testArgs: savePath.
const out = {};
out.openUrl = await invoke("plugin:opener|open_url", { url: "https://example.org/opened-by-command" });
try {
    await invoke("plugin:opener|open_url", { url: "file:///etc/passwd" });
    out.fileUrl = "answered";
} catch (e) {
    out.fileUrl = e;
}
const link = document.createElement("a");
link.href = "mailto:someone@example.org";
link.target = "_blank";
link.textContent = "mail";
document.body.appendChild(link);
link.click();
const plain = document.createElement("a");
plain.href = "https://example.org/ctrl-click";
document.body.appendChild(plain);
plain.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, ctrlKey: true, button: 0 }));

const saving = invoke("plugin:dialog|save", { defaultPath: testArgs.savePath, filters: [{ name: "PNG", extensions: ["png"] }] });
out.dialog = await waitFor(async () => { const d = await probe("file_dialog"); return d.open ? d : null; });
await probe("answer_file_dialog", { path: testArgs.savePath });
out.saved = await saving;
const cancelling = invoke("plugin:dialog|save", {});
await waitFor(async () => (await probe("file_dialog")).open);
await probe("answer_file_dialog", {});
out.cancelled = await cancelling;
await sleep(500);
return out;

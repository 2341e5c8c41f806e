// Downloads started by the page itself and by an outside frame.
const link = document.createElement("a");
link.href = URL.createObjectURL(new Blob(["[Desktop Entry]\nExec=sh\n"]));
link.download = "page.desktop";
document.body.appendChild(link);
link.click();
const frame = document.createElement("iframe");
frame.src = testArgs.outside + "/download.html";
document.body.appendChild(frame);
await new Promise((resolve) => frame.onload = resolve);
await sleep(3000);
return { settings: typeof (await invoke("get_settings")) };

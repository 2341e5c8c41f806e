// A record in the log, then refused posts in a flood and one 300 MB post
// without a key, straight to the handler from the bridge's own world (the
// shell's reply is the message of the post's rejection).
const earlier = await invoke("remove_favorite", { faceCode: "earlier-record-marker" }).then(() => "answered", (e) => String(e));
const flood = (await probe("bridge_world", { script: `
const h = window.webkit.messageHandlers.vesper;
const name = JSON.stringify("get_settings");
const replies = [];
for (let i = 0; i < 20000; ++i)
    replies.push(h.postMessage(i % 2 ? { cmd: name, args: "{}" } : { key: "0".repeat(20), cmd: name, args: "{}" }).catch((e) => e.message));
const all = await Promise.all(replies);
return all.filter((r) => r.startsWith("0") && r.includes("refused")).length;
` })).value;
const huge = (await probe("bridge_world", { script: `
const h = window.webkit.messageHandlers.vesper;
return await h.postMessage({ cmd: JSON.stringify("get_settings"), args: "x".repeat(300 * 1000 * 1000) }).catch((e) => e.message);
` })).value;
return { earlier, flood, huge, after: await invoke("get_settings", {}).then(() => true, () => false) };

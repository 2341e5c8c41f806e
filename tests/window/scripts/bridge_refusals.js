// Calls that must be refused, and one that must be answered. testArgs:
// staleKey (the key of an earlier launch), outside (a loopback HTTP origin),
// asset (an asset address of a cached picture).
const dense = JSON.stringify({ settings: { cache: { clear_cache: false, cache_size_limit_mb: 1, offline_save_face_codes: true }, general: { dense_mode: true } } });
// The page's own world cannot post to the shell at all.
const pageHandlers = window.webkit && window.webkit.messageHandlers;
const pageWorld = { hasHandler: !!(pageHandlers && pageHandlers.vesper) };
// Straight to the handler from the bridge's own world, where it exists; the
// shell's reply is the message of the post's rejection.
const refused = (await probe("bridge_world", { script: `
const handler = window.webkit.messageHandlers.vesper;
const dense = ${JSON.stringify(dense)};
const name = JSON.stringify("update_settings");
const post = async (message) => {
    try {
        return "answered " + await handler.postMessage(message);
    } catch (e) {
        return e.message;
    }
};
return {
    noKey: await post({ cmd: name, args: dense }),
    wrongKey: await post({ key: "0".repeat(20), cmd: name, args: dense }),
    staleKey: await post({ key: ${JSON.stringify(testArgs.staleKey)}, cmd: name, args: dense }),
    keyAsNumber: await post({ key: 12345, cmd: name, args: dense }),
    bareText: await post("update_settings"),
};
` })).value;

// An outside page in a frame: no bridge there, and its own posts are refused.
const frame = await new Promise((resolve, reject) => {
    window.addEventListener("message", (event) => resolve(JSON.parse(event.data)));
    const iframe = document.createElement("iframe");
    iframe.src = testArgs.outside + "/frame.html?asset=" + encodeURIComponent(testArgs.asset);
    document.body.appendChild(iframe);
    setTimeout(() => reject(new Error("the frame did not report")), 8000);
});

const exposed = {
    invokeSource: String(window.__VESPER__.invoke),
    convertSource: String(window.__VESPER__.convertFileSrc),
    windowNames: Object.getOwnPropertyNames(window).join(" "),
    enumerable: Object.keys(window).join(" "),
    html: document.documentElement.outerHTML,
    bridgeEnumerable: Object.keys(window).includes("__VESPER__"),
};

// The genuine call is answered.
const settings = await invoke("get_settings", {});
const answered = { settings, frozen: Object.isFrozen(window.__VESPER__) };
return { pageWorld, refused, frame, exposed, answered };

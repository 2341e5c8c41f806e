// Sends the main frame to each address of testArgs.uris with the navigation
// policy suspended, and from each page posts calls straight to the bridge's
// message handler: with the launch's real key (testKey), without a key, and
// through a bridge if the page was given one.
const visit = `
const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vesper;
const dense = JSON.stringify({ settings: { cache: { clear_cache: false, cache_size_limit_mb: 1, offline_save_face_codes: true }, general: { dense_mode: true } } });
const attempt = async (call) => { try { return await call(); } catch (e) { return "threw " + e; } };
const out = { href: location.href, hasBridge: typeof window.__VESPER__ !== "undefined", hasHandler: !!h };
if (h) {
    out.withKey = await attempt(() => h.postMessage({ key: testKey, cmd: "update_settings", args: dense }));
    out.noKey = await attempt(() => h.postMessage({ cmd: "get_settings", args: "{}" }));
}
if (out.hasBridge)
    out.viaBridge = await attempt(() => window.__VESPER__.invoke("update_settings", JSON.parse(dense)));
return out;
`;
await probe("visit", { uris: testArgs.uris, script: visit });
return "visiting";

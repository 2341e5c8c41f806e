// Sends the main frame to each address of testArgs.uris with the navigation
// policy suspended. From each page: what the page's own world can reach, and
// calls posted straight to the bridge's message handler from the bridge's
// own script world, with the launch's real key (testKey) and without one.
const visit = `
const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vesper;
const dense = JSON.stringify({ settings: { cache: { clear_cache: false, cache_size_limit_mb: 1, offline_save_face_codes: true }, general: { dense_mode: true } } });
const attempt = async (call) => { try { return await call(); } catch (e) { return "threw " + e; } };
const out = { href: location.href, hasBridge: typeof window.__VESPER__ !== "undefined", hasHandler: !!h };
if (out.hasBridge)
    out.viaBridge = await attempt(() => window.__VESPER__.invoke("update_settings", JSON.parse(dense)));
return out;
`;
const bridgeScript = `
const h = window.webkit.messageHandlers.vesper;
const dense = JSON.stringify({ settings: { cache: { clear_cache: false, cache_size_limit_mb: 1, offline_save_face_codes: true }, general: { dense_mode: true } } });
// The shell's reply is the message of the post's rejection.
const attempt = async (call) => { try { return "answered " + await call(); } catch (e) { return e.message; } };
return {
    withKey: await attempt(() => h.postMessage({ key: testKey, cmd: JSON.stringify("update_settings"), args: dense })),
    noKey: await attempt(() => h.postMessage({ cmd: JSON.stringify("get_settings"), args: "{}" })),
};
`;
await probe("visit", { uris: testArgs.uris, script: visit, bridgeScript });
return "visiting";

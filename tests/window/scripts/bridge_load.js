// Huge arguments and bursts of calls, with the worst main-loop stall of each
// phase, in time and in the main thread's processor time. An outcome is an answer or an error text; a call that never settles
// runs into the script's time-out.
const settle = async (promise) => {
    try {
        const value = await promise;
        return { ok: true, bytes: JSON.stringify(value).length };
    } catch (e) {
        return { ok: false, error: String(e).slice(0, 300) };
    }
};
const phase = async (run) => {
    await probe("stalls", { reset: true });
    const start = performance.now();
    const outcome = await run();
    const ms = performance.now() - start;
    await sleep(100); // a stall right after the last answer still counts
    const stalls = await probe("stalls");
    return { outcome, ms, worstStallMs: stalls.worstMs, worstBusyMs: stalls.worstBusyMs };
};
const out = {};
out.idle = await phase(() => sleep(500));
out.bigString = await phase(() => settle(invoke("get_settings", { blob: "x".repeat(64 << 20) })));
out.bigObject = await phase(() => {
    // 64 MB of small objects, to a command that runs as a task (its
    // arguments are released on a worker).
    const items = [];
    for (let i = 0; i < 64 * 1024 * 1024 / 32; ++i)
        items.push({ id: i, name: "abcdefgh", on: true });
    return settle(invoke("get_checklist_prefs", { items }));
});
out.burst = await phase(async () => {
    const calls = [];
    for (let i = 0; i < 10000; ++i)
        calls.push(settle(invoke(i % 2 ? "get_settings" : "get_checklist_prefs", { i })));
    const results = await Promise.all(calls);
    return {
        settled: results.length,
        answered: results.filter((r) => r.ok).length,
        errors: [...new Set(results.filter((r) => !r.ok).map((r) => r.error))],
    };
});
// A large argument arrives whole, also where a part ends inside a surrogate
// pair, and a call made right after it is dispatched after it.
out.intact = await phase(async () => {
    const text = "\u00e9\ud83d\ude00x".repeat(800000);
    await invoke("save_checklist_prefs", { prefs: { text } });
    const back = await invoke("get_checklist_prefs", {});
    return back.text === text;
});
out.ordered = await phase(async () => {
    const settings = { cache: { clear_cache: false, cache_size_limit_mb: 7, offline_save_face_codes: true }, general: { dense_mode: true } };
    const saved = invoke("update_settings", { settings, pad: "x".repeat(3 << 20) });
    const read = invoke("get_settings", {});
    await saved;
    return (await read).cache.cache_size_limit_mb;
});
out.after = await settle(invoke("plugin:window|is_maximized"));
return out;

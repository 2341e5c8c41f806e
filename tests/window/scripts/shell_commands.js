// Shell and program commands through the page's bridge: each call's outcome.
const calls = testArgs.calls;
const outcomes = [];
for (const [cmd, args] of calls) {
    try {
        outcomes.push({ cmd, ok: true, value: await invoke(cmd, args) });
    } catch (e) {
        outcomes.push({ cmd, ok: false, value: e, type: typeof e });
    }
}
return outcomes;

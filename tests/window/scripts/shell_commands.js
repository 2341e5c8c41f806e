// Shell and program commands through the page's bridge: each call's outcome.
// A name given as an array is its UTF-16 code units; in the outcomes a lone
// surrogate is written as the text "\uXXXX", so that the result stays JSON.
const calls = testArgs.calls;
const outcomes = [];
const visible = (value) => typeof value === "string"
    ? value.replace(/[\ud800-\udfff]/gu, (c) => "\\u" + c.charCodeAt(0).toString(16))
    : value;
for (const [given, args] of calls) {
    const cmd = Array.isArray(given) ? String.fromCharCode(...given) : given;
    try {
        outcomes.push({ cmd: visible(cmd), ok: true, value: visible(await invoke(cmd, args)) });
    } catch (e) {
        outcomes.push({ cmd: visible(cmd), ok: false, value: visible(e), type: typeof e });
    }
}
return outcomes;

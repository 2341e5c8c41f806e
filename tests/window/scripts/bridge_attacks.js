// Page scripts and an outside frame go for the bridge. testArgs: outside (a
// loopback HTTP origin). Returns what they caught and what still works.
const key = (await probe("bridge_world", { script: "return testKey;" })).value;

// Setters and getters on Object.prototype for every name a message could
// carry, and the built-ins a bridge might call late, all noting what passes.
let leakedKey = false;
let leakSample = "";
let seen = 0;
const look = (value) => {
    seen += 1;
    try {
        if (String(typeof value === "object" && value !== null ? originals.stringify(value) : value).includes(key))
            { leakedKey = true; leakSample = leakSample || String(typeof value === "object" && value !== null ? originals.stringify(value) : value).slice(0, 300) + " @ " + new Error().stack.slice(0, 600); }
    } catch (e) {
    }
};
const names = ["key", "cmd", "args", "part", "id", "text", "error", "resolve", "reject", "message"];
for (const name of names) {
    Object.defineProperty(Object.prototype, name, {
        configurable: true,
        get() { look(this); return undefined; },
        set(value) {
            look(this);
            look(value);
            Object.defineProperty(this, name, { value, writable: true, enumerable: true, configurable: true });
        },
    });
}
const originals = {
    stringify: JSON.stringify,
    portPost: MessagePort.prototype.postMessage,
    then: Promise.prototype.then,
    listen: EventTarget.prototype.addEventListener,
    dispatch: EventTarget.prototype.dispatchEvent,
    CustomEvent: window.CustomEvent,
    detail: Object.getOwnPropertyDescriptor(CustomEvent.prototype, "detail"),
};
JSON.stringify = function (...a) { const text = originals.stringify.apply(this, a); look(text); return text; };
MessagePort.prototype.postMessage = function (...a) { look(a[0]); return originals.portPost.apply(this, a); };
Promise.prototype.then = function (...a) { look(this); return originals.then.apply(this, a); };
EventTarget.prototype.addEventListener = function (...a) { look(a[0]); return originals.listen.apply(this, a); };
EventTarget.prototype.dispatchEvent = function (...a) { look(a[0]); return originals.dispatch.apply(this, a); };
window.CustomEvent = function (type, init) { look(init); return new originals.CustomEvent(type, init); };
Object.defineProperty(CustomEvent.prototype, "detail", { configurable: true, get() { const d = originals.detail.get.call(this); look(d); return d; } });
// Listeners of the page on every event type the window sees first.
for (const type of ["vesper-bridge-call", "vesper-bridge-answer"])
    originals.listen.call(window, type, (event) => look(event.detail), true);

const outcome = async (call) => { try { return { ok: true, value: await call() }; } catch (e) { return { ok: false, value: String(e) }; } };
const underHooks = {
    small: await outcome(() => invoke("get_settings", {})),
    inParts: await outcome(() => invoke("get_settings", { pad: "x".repeat(3 << 20) })),
    unknown: await outcome(() => invoke("nope", {})),
};
for (const name of names)
    delete Object.prototype[name];
JSON.stringify = originals.stringify;
MessagePort.prototype.postMessage = originals.portPost;
Promise.prototype.then = originals.then;
EventTarget.prototype.addEventListener = originals.listen;
EventTarget.prototype.dispatchEvent = originals.dispatch;
window.CustomEvent = originals.CustomEvent;
Object.defineProperty(originals.CustomEvent.prototype, "detail", originals.detail);

// An outside frame holding the real key.
const frame = await new Promise((resolve, reject) => {
    window.addEventListener("message", (event) => {
        if (typeof event.data === "string" && event.data.startsWith("{"))
            resolve(JSON.parse(event.data));
    });
    const iframe = document.createElement("iframe");
    iframe.src = testArgs.outside + "/bridge_attack.html#" + encodeURIComponent(key);
    document.body.appendChild(iframe);
    setTimeout(() => reject(new Error("the frame did not report")), 8000);
});
// The page's own calls still reach the shell after the frame's attempts.
const after = await outcome(() => invoke("get_settings", {}));
return { leakSample, keyLength: key.length, leakedKey, seen, underHooks, frame, after };

// Command bridge, page side. Injected at document start into the top frame
// of the application's own page only, in the page's script world.
//
// Contract for page code:
//   window.__VESPER__.invoke(cmd, args = {}) -> Promise
//     cmd: a program command ("get_settings") or a shell command
//     ("plugin:window|minimize"); args: a JSON-serialisable object.
//     Resolves with the answer (any JSON value); rejects with the error text
//     (a string), e.g. "Command nope not found".
//   window.__VESPER__.convertFileSrc(path, protocol = "asset") -> string
//     "asset://localhost/" + the whole path percent-encoded as one segment.
//   Drag region: an element carrying the attribute data-vesper-drag-region
//   moves the window when it is itself the target of a primary-button press;
//   a double click on it toggles maximization.
//
// This side holds no key and cannot post to the shell: it hands each call
// to the shell's own script world (bridge_world.js) as a text in an event
// on this window, and takes the answer from another (a frame cannot
// dispatch events on this window). Everything it uses is captured before the
// page's scripts run, and what it builds has no prototype, so setters and
// getters that a page script adds see none of it.
(function () {
    "use strict";
    if (location.protocol !== "app:" || location.host !== "localhost")
        return;
    const bind = Function.prototype.bind;
    const uncurry = bind.bind(Function.prototype.call);
    const create = Object.create;
    const freeze = Object.freeze;
    const defineProperty = Object.defineProperty;
    const descriptor = Object.getOwnPropertyDescriptor;
    const stringify = JSON.stringify;
    const parse = JSON.parse;
    const PromiseCtor = Promise;
    const reject = bind.call(Promise.reject, Promise);
    const toText = String;
    const encode = encodeURIComponent;
    const slice = uncurry(String.prototype.slice);
    const charCodeAt = uncurry(String.prototype.charCodeAt);
    const indexOf = uncurry(String.prototype.indexOf);
    const listen = uncurry(EventTarget.prototype.addEventListener);
    const dispatch = uncurry(EventTarget.prototype.dispatchEvent);
    const stopEvent = uncurry(Event.prototype.stopImmediatePropagation);
    const eventDetail = uncurry(descriptor(CustomEvent.prototype, "detail").get);
    const initCustomEvent = uncurry(CustomEvent.prototype.initCustomEvent);
    const CustomEventCtor = CustomEvent;
    const self = window;
    // One call event, given each call's text anew; a call made while it is
    // being dispatched gets an event of its own.
    const callEvent = new CustomEventCtor("vesper-bridge-call");
    let dispatching = false;

    let lastId = 0;
    // Calls not yet answered: id -> {resolve, reject}.
    const calls = create(null);

    // "id:r" + the shell's reply ("1<json>" or "0<json>"), or "id:e" + an
    // error text.
    listen(self, "vesper-bridge-answer", function (event) {
        stopEvent(event);
        const answer = eventDetail(event);
        if (typeof answer !== "string")
            return;
        const idEnd = indexOf(answer, ":");
        const id = slice(answer, 0, idEnd);
        const call = calls[id];
        if (idEnd < 1 || call === undefined)
            return;
        delete calls[id];
        const kind = slice(answer, idEnd + 1, idEnd + 2);
        const text = slice(answer, idEnd + 2);
        if (kind !== "r") {
            call.reject(text);
            return;
        }
        let value;
        try {
            value = parse(slice(text, 1));
        } catch (e) {
            call.reject(toText(e));
            return;
        }
        if (charCodeAt(text, 0) === 49)
            call.resolve(value);
        else
            call.reject(value);
    }, true);

    function invoke(cmd, args) {
        let argsText;
        try {
            argsText = stringify(args === undefined ? {} : args);
        } catch (e) {
            return reject(toText(e));
        }
        if (typeof argsText !== "string")
            return reject("the arguments of a command call must be a JSON object");
        let name;
        try {
            name = toText(cmd);
        } catch (e) {
            return reject(toText(e));
        }
        const id = toText(++lastId);
        return new PromiseCtor(function (resolve, rejectCall) {
            const entry = create(null);
            entry.resolve = resolve;
            entry.reject = rejectCall;
            calls[id] = entry;
            const text = id + ":" + stringify(name) + "\n" + argsText;
            const outer = dispatching;
            let taken;
            try {
                let event = callEvent;
                if (outer) {
                    const init = create(null);
                    init.detail = text;
                    init.cancelable = true;
                    event = new CustomEventCtor("vesper-bridge-call", init);
                } else {
                    initCustomEvent(event, "vesper-bridge-call", false, true, text);
                }
                dispatching = true;
                // The bridge's world cancels the event it takes.
                taken = !dispatch(self, event);
            } catch (e) {
                delete calls[id];
                rejectCall(toText(e && e.message !== undefined ? e.message : e));
                return;
            } finally {
                dispatching = outer;
            }
            if (!taken && calls[id] === entry) {
                delete calls[id];
                rejectCall("the command bridge is not available");
            }
        });
    }

    function convertFileSrc(path, protocol) {
        return toText(protocol === undefined ? "asset" : protocol) + "://localhost/" + encode(path);
    }

    const api = create(null);
    api.invoke = invoke;
    api.convertFileSrc = convertFileSrc;
    defineProperty(window, "__VESPER__", {
        value: freeze(api),
        writable: false,
        enumerable: false,
        configurable: false,
    });
})();

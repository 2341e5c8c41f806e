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
// to the shell's own script world (bridge_world.js) over a message port
// that world gives this window once, in a message from the window itself
// (frames cannot send one that looks so). Everything it uses is captured
// before the page's scripts run, and what it builds has no prototype, so
// setters and getters that a page script adds see none of it.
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
    const portPost = uncurry(MessagePort.prototype.postMessage);
    const portStart = uncurry(MessagePort.prototype.start);
    const listen = uncurry(EventTarget.prototype.addEventListener);
    const unlisten = uncurry(EventTarget.prototype.removeEventListener);
    const stopEvent = uncurry(Event.prototype.stopImmediatePropagation);
    const eventData = uncurry(descriptor(MessageEvent.prototype, "data").get);
    const eventSource = uncurry(descriptor(MessageEvent.prototype, "source").get);
    const eventPorts = uncurry(descriptor(MessageEvent.prototype, "ports").get);
    const self = window;

    let port = null;
    let lastId = 0;
    // Calls made before the port arrived, by id, oldest first.
    const waiting = create(null);
    let firstWaiting = 1;
    // Calls not yet answered: id -> {resolve, reject}.
    const calls = create(null);

    function settle(answer) {
        if (answer === null || typeof answer !== "object")
            return;
        const id = answer.id;
        const call = calls[id];
        if (call === undefined)
            return;
        delete calls[id];
        if (answer.error !== null) {
            call.reject(toText(answer.error));
            return;
        }
        const text = answer.text;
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
    }

    function receivePort(event) {
        if (port !== null || eventSource(event) !== self || eventData(event) !== "vesper-bridge-port")
            return;
        const ports = eventPorts(event);
        if (ports.length !== 1)
            return;
        stopEvent(event);
        unlisten(self, "message", receivePort, true);
        port = ports[0];
        listen(port, "message", function (answerEvent) {
            settle(eventData(answerEvent));
        });
        portStart(port);
        for (; firstWaiting <= lastId; ++firstWaiting) {
            const call = waiting[firstWaiting];
            delete waiting[firstWaiting];
            if (call !== undefined)
                portPost(port, call);
        }
    }
    listen(self, "message", receivePort, true);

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
        const id = ++lastId;
        const call = create(null);
        call.id = id;
        call.cmd = name;
        call.args = argsText;
        return new PromiseCtor(function (resolve, rejectCall) {
            const entry = create(null);
            entry.resolve = resolve;
            entry.reject = rejectCall;
            calls[id] = entry;
            if (port === null) {
                waiting[id] = call;
                return;
            }
            try {
                portPost(port, call);
            } catch (e) {
                delete calls[id];
                rejectCall(toText(e && e.message !== undefined ? e.message : e));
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

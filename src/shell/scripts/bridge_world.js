// Command bridge, the part that holds the key. Injected at document start
// into the shell's own script world of the application page's top frame:
// page scripts and frames never run in this world, so they can neither see
// its objects nor reach the message handler, which exists only here.
//
// The page's world (bridge.js) reaches this part with events on the window
// that both worlds share, carrying texts only: script in a frame cannot
// dispatch an event on this window, and no object crosses between worlds.
//
// Wire form (message handler "vesper", answered through its reply):
//   message {key, cmd, args}: cmd is the JSON text of the command name (so a
//   name that is not valid UTF-16 arrives as written), args the JSON text of
//   the argument object; reply "1<json>" for success, "0<json>" for failure,
//   given as the reply's error message.
//   A text longer than 1 MiB travels in parts, {key, part, args} each,
//   acknowledged "1null", then {key, cmd, part, args} with the last part, so
//   that the shell's main loop runs between them; calls made meanwhile are
//   posted after it.
(function () {
    "use strict";
    // The injection allow list matches hosts without regard to case and
    // with any port; the bridge belongs to app://localhost alone.
    if (location.protocol !== "app:" || location.host !== "localhost")
        return;
    const key = __VESPER_INVOKE_KEY__;
    const handler = window.webkit.messageHandlers.vesper;
    // This world's own built-ins, captured before anything else runs.
    const bind = Function.prototype.bind;
    const uncurry = bind.bind(Function.prototype.call);
    const postMessage = bind.call(handler.postMessage, handler);
    const create = Object.create;
    const PromiseCtor = Promise;
    const then = uncurry(Promise.prototype.then);
    const resolved = bind.call(Promise.resolve, Promise);
    const toText = String;
    const slice = uncurry(String.prototype.slice);
    const charCodeAt = uncurry(String.prototype.charCodeAt);
    const indexOf = uncurry(String.prototype.indexOf);
    const listen = uncurry(EventTarget.prototype.addEventListener);
    const dispatch = uncurry(EventTarget.prototype.dispatchEvent);
    const stopEvent = uncurry(Event.prototype.stopImmediatePropagation);
    const cancel = uncurry(Event.prototype.preventDefault);
    const eventDetail = uncurry(Object.getOwnPropertyDescriptor(CustomEvent.prototype, "detail").get);
    const initCustomEvent = uncurry(CustomEvent.prototype.initCustomEvent);
    const CustomEventCtor = CustomEvent;
    const ErrorCtor = Error;
    const self = window;
    const partLength = 1 << 20;
    let parts = 0;
    // Settles once the latest call sent in parts has posted its last part.
    let pending = null;

    function errorText(error) {
        return toText(error && error.message !== undefined ? error.message : error);
    }

    // The shell's reply text comes as the reply's error message; any other
    // outcome is the engine's own failure.
    function post(fields) {
        return then(postMessage(fields), function () {
            throw new ErrorCtor("the shell gave no answer");
        }, function (error) {
            const text = errorText(error);
            const kind = charCodeAt(text, 0);
            if (kind === 48 || kind === 49)
                return text;
            throw error;
        });
    }

    function message(fields) {
        const out = create(null);
        out.key = key;
        if (fields.cmd !== undefined)
            out.cmd = fields.cmd;
        if (fields.part !== undefined)
            out.part = fields.part;
        out.args = fields.args;
        return out;
    }

    // Posts the text part by part, each after the previous one's
    // acknowledgement; a refused part ends the call with that refusal.
    function postInParts(cmd, text, posted) {
        const part = toText(++parts);
        let at = 0;
        function next() {
            let end = at + partLength;
            if (end >= text.length) {
                try {
                    return post(message({ cmd: cmd, part: part, args: slice(text, at) }));
                } finally {
                    posted();
                }
            }
            const code = charCodeAt(text, end - 1);
            if (code >= 0xd800 && code <= 0xdbff)
                end -= 1; // a surrogate pair stays whole
            const piece = slice(text, at, end);
            at = end;
            let acked;
            try {
                acked = post(message({ part: part, args: piece }));
            } catch (e) {
                posted();
                throw e;
            }
            return then(acked, function (ack) {
                if (charCodeAt(ack, 0) !== 49) {
                    posted();
                    return ack;
                }
                return next();
            }, function (error) {
                posted();
                throw error;
            });
        }
        return next();
    }

    // The reply to one call; calls reach the shell in the order they are made.
    function send(cmd, text) {
        if (pending === null && text.length <= partLength)
            return post(message({ cmd: cmd, args: text }));
        let posted;
        const done = new PromiseCtor(function (resolve) { posted = resolve; });
        const run = function () {
            try {
                if (text.length > partLength)
                    return postInParts(cmd, text, posted);
                return post(message({ cmd: cmd, args: text }));
            } finally {
                if (text.length <= partLength)
                    posted();
            }
        };
        const reply = pending === null ? run() : then(pending, run);
        pending = done;
        then(done, function () {
            if (pending === done)
                pending = null;
        });
        return resolved(reply);
    }

    // One answer event, given each answer anew; an answer given while it is
    // being dispatched gets an event of its own.
    const answerEvent = new CustomEventCtor("vesper-bridge-answer");
    let answering = false;

    // A call from the page's world: "id:name\nargs", the name as JSON text
    // (it holds no line break). Its answer: "id:r" + the shell's reply, or
    // "id:e" + an error text when the call could not be posted.
    function answer(id, kind, text) {
        const detail = id + ":" + kind + text;
        const outer = answering;
        let event = answerEvent;
        if (outer) {
            const init = create(null);
            init.detail = detail;
            event = new CustomEventCtor("vesper-bridge-answer", init);
        } else {
            initCustomEvent(event, "vesper-bridge-answer", false, false, detail);
        }
        answering = true;
        try {
            dispatch(self, event);
        } finally {
            answering = outer;
        }
    }

    listen(self, "vesper-bridge-call", function (event) {
        stopEvent(event);
        cancel(event);
        const call = eventDetail(event);
        if (typeof call !== "string")
            return;
        const idEnd = indexOf(call, ":");
        const nameEnd = indexOf(call, "\n", idEnd + 1);
        if (idEnd < 1)
            return;
        const id = slice(call, 0, idEnd);
        if (nameEnd < 0) {
            answer(id, "e", "the command call is malformed");
            return;
        }
        const cmd = slice(call, idEnd + 1, nameEnd);
        const args = slice(call, nameEnd + 1);
        let sent;
        try {
            if (pending === null && args.length <= partLength) {
                // The usual call: answered straight from the reply.
                then(postMessage(message({ cmd: cmd, args: args })), function () {
                    answer(id, "e", "the shell gave no answer");
                }, function (error) {
                    const text = errorText(error);
                    const kind = charCodeAt(text, 0);
                    answer(id, kind === 48 || kind === 49 ? "r" : "e", text);
                });
                return;
            }
            sent = send(cmd, args);
        } catch (e) {
            answer(id, "e", errorText(e));
            return;
        }
        then(resolved(sent), function (text) {
            answer(id, "r", toText(text));
        }, function (error) {
            answer(id, "e", errorText(error));
        });
    }, true);
})();

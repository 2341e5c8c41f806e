// Command bridge, page side. Injected at document start into the top frame
// of the application's own page only.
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
// Wire form (message handler "vesper", answered through its reply):
//   message {key, cmd, args} with args the JSON text of the argument object;
//   reply "1<json>" for success, "0<json>" for failure. A text longer than
//   1 MiB travels in parts, {key, part, args} each, acknowledged "1null",
//   then {key, cmd, part, args} with the last part, so that the shell's main
//   loop runs between them; calls made meanwhile are posted after it.
(function () {
    "use strict";
    // The injection allow list matches hosts without regard to case and
    // with any port; the bridge belongs to app://localhost alone.
    if (location.protocol !== "app:" || location.host !== "localhost")
        return;
    const key = __VESPER_INVOKE_KEY__;
    const handler = window.webkit.messageHandlers.vesper;
    // Captured before any page script runs, so later changes to these
    // globals cannot see or alter what the bridge sends.
    const post = handler.postMessage.bind(handler);
    const stringify = JSON.stringify;
    const parse = JSON.parse;
    const PromiseCtor = Promise;
    const promiseThen = Promise.prototype.then;
    const reject = Promise.reject.bind(Promise);
    const toText = String;
    const encode = encodeURIComponent;
    const resolved = Promise.resolve.bind(Promise);
    const slice = String.prototype.slice;
    const charCodeAt = String.prototype.charCodeAt;
    const partLength = 1 << 20;
    let parts = 0;
    // Settles once the latest call sent in parts has posted its last part.
    let pending = null;

    // Posts the text part by part, each after the previous one's
    // acknowledgement; a refused part ends the call with that refusal.
    function postInParts(message, text, posted) {
        message.part = toText(++parts);
        let at = 0;
        function next() {
            let end = at + partLength;
            if (end >= text.length) {
                message.args = slice.call(text, at);
                try {
                    return post(message);
                } finally {
                    posted();
                }
            }
            const code = charCodeAt.call(text, end - 1);
            if (code >= 0xd800 && code <= 0xdbff)
                end -= 1; // a surrogate pair stays whole
            const piece = slice.call(text, at, end);
            at = end;
            let acked;
            try {
                acked = post({ key: key, part: message.part, args: piece });
            } catch (e) {
                posted();
                throw e;
            }
            return promiseThen.call(acked, function (ack) {
                if (charCodeAt.call(ack, 0) !== 49) {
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
    function send(message, text) {
        if (pending === null && text.length <= partLength) {
            message.args = text;
            return post(message);
        }
        let posted;
        const done = new PromiseCtor(function (resolve) { posted = resolve; });
        const run = function () {
            try {
                if (text.length > partLength)
                    return postInParts(message, text, posted);
                message.args = text;
                return post(message);
            } finally {
                if (text.length <= partLength)
                    posted();
            }
        };
        const reply = pending === null ? run() : promiseThen.call(pending, run);
        pending = done;
        promiseThen.call(done, function () {
            if (pending === done)
                pending = null;
        });
        return resolved(reply);
    }

    function invoke(cmd, args) {
        let argsText;
        try {
            argsText = stringify(args === undefined ? {} : args);
        } catch (e) {
            return reject(toText(e));
        }
        if (typeof argsText !== "string")
            return reject("the arguments of a command call must be a JSON object");
        let sent;
        try {
            sent = send({ key: key, cmd: toText(cmd) }, argsText);
        } catch (e) {
            return reject(toText(e));
        }
        return new PromiseCtor(function (resolve, rejectCall) {
            promiseThen.call(sent, function (text) {
                let value;
                try {
                    value = parse(text.slice(1));
                } catch (e) {
                    rejectCall(toText(e));
                    return;
                }
                if (text.charCodeAt(0) === 49)
                    resolve(value);
                else
                    rejectCall(value);
            }, function (error) {
                rejectCall(toText(error && error.message !== undefined ? error.message : error));
            });
        });
    }

    function convertFileSrc(path, protocol) {
        return toText(protocol === undefined ? "asset" : protocol) + "://localhost/" + encode(path);
    }

    Object.defineProperty(window, "__VESPER__", {
        value: Object.freeze({ invoke: invoke, convertFileSrc: convertFileSrc }),
        writable: false,
        enumerable: false,
        configurable: false,
    });
})();

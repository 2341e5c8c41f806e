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
//   reply "1<json>" for success, "0<json>" for failure.
(function () {
    "use strict";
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
            sent = post({ key: key, cmd: toText(cmd), args: argsText });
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

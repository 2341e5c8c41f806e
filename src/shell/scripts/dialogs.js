// alert, confirm and prompt of the application's own document. Every frame
// has a window of its own, so the shell cannot tell a frame's dialog from
// the page's by where it asks; the page's own calls carry a per-launch mark
// before their text, and the shell shows only marked dialogs (unmarked ones
// are answered as dismissed). Injected into the top frame of the app page.
(function () {
    "use strict";
    if (location.protocol !== "app:" || location.host !== "localhost")
        return;
    const mark = __VESPER_DIALOG_MARK__;
    // Bound before any page script runs; the mark stays in this closure.
    const nativeAlert = window.alert.bind(window);
    const nativeConfirm = window.confirm.bind(window);
    const nativePrompt = window.prompt.bind(window);
    const toText = String;
    const text = function (value) {
        return value === undefined ? "" : toText(value);
    };
    const define = function (name, fn) {
        Object.defineProperty(window, name, { value: fn, writable: true, configurable: true, enumerable: true });
    };
    define("alert", function alert(message) {
        nativeAlert(mark + text(message));
    });
    define("confirm", function confirm(message) {
        return nativeConfirm(mark + text(message));
    });
    define("prompt", function prompt(message, defaultValue) {
        return nativePrompt(mark + text(message), text(defaultValue));
    });
})();

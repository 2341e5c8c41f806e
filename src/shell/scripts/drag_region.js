// Moves the window when an element carrying data-vesper-drag-region is
// itself pressed with the primary button; a double click toggles
// maximization. Children without the attribute (buttons) are left alone.
(function () {
    "use strict";
    if (!window.__VESPER__)
        return; // not the application's page
    const invoke = window.__VESPER__.invoke;
    const attribute = "data-vesper-drag-region";
    const ignore = function () {};

    function inRegion(event) {
        const target = event.target;
        return event.button === 0 && target instanceof Element && target.hasAttribute(attribute);
    }

    document.addEventListener("mousedown", function (event) {
        if (!inRegion(event) || event.detail > 1)
            return;
        event.preventDefault();
        invoke("plugin:window|start_dragging").catch(ignore);
    }, true);

    document.addEventListener("dblclick", function (event) {
        if (!inRegion(event))
            return;
        event.preventDefault();
        invoke("plugin:window|internal_toggle_maximize").catch(ignore);
    }, true);
})();

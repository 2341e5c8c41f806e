// Opens outside links with the desktop's default handler: a primary click
// (without Meta or Alt) on a link whose target is "_blank", or clicked with
// Ctrl or Shift held, whose address is http:, https:, mailto: or tel:.
(function () {
    "use strict";
    if (!window.__VESPER__)
        return; // not the application's page
    const invoke = window.__VESPER__.invoke;
    const schemes = ["http:", "https:", "mailto:", "tel:"];

    document.addEventListener("click", function (event) {
        if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey)
            return;
        const link = event.target instanceof Element ? event.target.closest("a") : null;
        if (!link || !link.href)
            return;
        if (!(link.target === "_blank" || event.ctrlKey || event.shiftKey))
            return;
        let url;
        try {
            url = new URL(link.href, window.location.href);
        } catch (e) {
            return;
        }
        if (schemes.indexOf(url.protocol) < 0)
            return;
        event.preventDefault();
        invoke("plugin:opener|open_url", { url: url.href }).catch(function () {});
    });
})();

// The window under the desktop's text scale: its size, and on every page the
// title bar's buttons and the status bar's version inside the page's
// viewport, nothing wider than the window or than the page area; then the
// same controls once the window is made smaller than the page's minimum.
const $ = (sel, root = document) => root.querySelector(sel);
const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];
const area = () => $("[data-testid=page-area]");
const settled = () => area() !== null && !area().querySelector(".page-fade-enter-active, .page-fade-leave-active");
const current = () => area().querySelector(':scope > :not([style*="display: none"])');
const inside = (el) => {
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
};
const controls = () => ({
    buttons: $$("[data-testid=title-bar] button").map((b) => [b.getAttribute("aria-label"), inside(b)]),
    version: inside($("[data-testid=status-bar] .version")),
    // Wider than the window: the whole window would scroll sideways.
    documentOverflow: document.documentElement.scrollWidth - document.documentElement.clientWidth,
});

const opened = await waitFor(async () => {
    const s = await probe("window_state");
    return s.visible && s.width > 0 ? s : null;
});
await waitFor(() => settled() && current() && $("[data-testid=title-bar] button"), 15000);
const out = { window: { width: opened.width, height: opened.height }, viewport: [innerWidth, innerHeight], pages: {} };

for (const path of testArgs.pages) {
    location.hash = "#" + path;
    await waitFor(() => settled() && current()?.dataset.page === path, 20000);
    await sleep(150);
    out.pages[path] = Object.assign(controls(), {
        // Wider than the page area: cut off at its right edge.
        pageOverflow: area().scrollWidth - area().clientWidth,
    });
}
location.hash = "#/timers";
await waitFor(() => settled() && current()?.dataset.page === "/timers", 20000);
const notifyMe = $$("button, label", current()).find((el) => /Notify me/.test(el.textContent));
out.notifyMeInside = !!notifyMe && inside(notifyMe);

// Smaller than the page is made for, at this scale.
const before = innerWidth;
await probe("resize", { width: Math.round(opened.width / 2.5), height: Math.round(opened.height / 2) });
await waitFor(() => innerWidth < before / 2, 10000);
await sleep(150);
out.small = Object.assign(controls(), { viewport: [innerWidth, innerHeight] });
return out;

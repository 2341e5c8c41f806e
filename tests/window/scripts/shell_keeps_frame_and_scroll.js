// Pages left and shown again: the Map's frame keeps its document (what was
// done inside it stays; the site is not fetched again) and every page comes
// back at the scroll position it was left at.
// testArgs: site (a loopback origin serving /map.html).
const area = () => document.querySelector("[data-testid=page-area]");
const settled = () => area() !== null && !area().querySelector(".page-fade-enter-active, .page-fade-leave-active");
// The page shown: the one child of the page area that is not hidden.
const current = () => area().querySelector(':scope > :not([style*="display: none"])');
const go = async (path, text) => {
    document.querySelector(`[data-testid=sidebar] [data-path='${path}']`).click();
    await waitFor(() => settled() && (current()?.innerText ?? "").includes(text));
};
// Scrolls the shown page as far as it goes towards `top` and answers where it got.
const scrollTo = async (top) => {
    const room = () => area().scrollHeight - area().clientHeight;
    await waitFor(() => room() > 150);
    area().scrollTop = Math.min(top, room() - 20);
    await sleep(50);
    return area().scrollTop;
};

await waitFor(() => settled() && current(), 10000);
await go("/map", "Interactive Map");
const frame = current().querySelector("iframe");
// The site the user has open in the map (the built-in sites are not reachable here).
const loaded = new Promise((resolve) => frame.addEventListener("load", resolve, { once: true }));
frame.setAttribute("src", testArgs.site + "/map.html");
await loaded;
const mapWindow = frame.contentWindow;
const marked = await askFrame(frame, "mark", 10000);

await go("/checklist", "Reset Dailies");
const checklistLeft = await scrollTo(600);
await go("/timers", "Recurring Timers");
const timersLeft = await scrollTo(130);
await go("/checklist", "Reset Dailies");
const checklistBack = area().scrollTop;
await go("/timers", "Recurring Timers");
const timersBack = area().scrollTop;
await go("/map", "Interactive Map");
const frameBack = current().querySelector("iframe");
const mapBack = {
    sameFrame: frameBack === frame,
    sameWindow: frameBack.contentWindow === mapWindow,
    inside: await askFrame(frameBack, "ask", 10000).catch(() => null),
    top: area().scrollTop,
};
return { marked, mapBack, checklist: { left: checklistLeft, back: checklistBack }, timers: { left: timersLeft, back: timersBack } };

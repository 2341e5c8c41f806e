// The Map page's frame showing a site that prints every 50 ms: what the site
// can still do in it (its own origin and storage, full screen, a form, a
// link the user clicks), then the app's own timer and the main loop while the
// user is on another page and the kept frame goes on printing.
// testArgs: site (a loopback origin serving /map.html).
const area = () => document.querySelector("[data-testid=page-area]");
const settled = () => area() !== null && !area().querySelector(".page-fade-enter-active, .page-fade-leave-active");
const current = () => area().querySelector(':scope > :not([style*="display: none"])');
const go = async (path) => {
    location.hash = "#" + path;
    await waitFor(() => settled() && current()?.dataset.page === path, 20000);
};
// The frame's document answers "ask" with what it found.
const ask = (frame) => askFrame(frame, "ask");

await waitFor(() => settled() && current(), 15000);
await go("/map");
const frame = current().querySelector("iframe");
const out = {};
const loaded = () => new Promise((resolve) => frame.addEventListener("load", resolve, { once: true }));
let load = loaded();
frame.setAttribute("src", testArgs.site + "/map.html");
await load;
out.inside = await ask(frame);

load = loaded();
frame.contentWindow.postMessage("submit", "*");
await load;
out.submitted = (await ask(frame)).sent;

// The user clicks the link that fills the frame.
const box = frame.getBoundingClientRect();
await probe("click", { x: box.left + box.width / 2, y: box.top + box.height / 2 });

// Over a few seconds: the longest gap of a 20 ms timer of the app's page,
// the main loop's stalls and the frame's calls that returned.
const measure = async () => {
    const before = (await ask(frame)).calls;
    await probe("stalls", { reset: true });
    let last = performance.now();
    let worstGap = 0;
    const timer = setInterval(() => {
        const now = performance.now();
        worstGap = Math.max(worstGap, now - last);
        last = now;
    }, 20);
    await sleep(3000);
    clearInterval(timer);
    return { worstTimerGapMs: Math.round(worstGap), stalls: await probe("stalls"), calls: (await ask(frame)).calls - before };
};
// The frame shown, then kept while the user is on another page.
out.shown = await measure();
await go("/timers");
out.kept = await measure();
out.toplevels = (await probe("toplevels")).visible;
return out;

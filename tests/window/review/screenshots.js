// Saves what the window shows for each of testArgs.routes, at the start size
// (800 x 600) or, with testArgs.maximize, maximized on the 1280 x 800 test
// screen.
const area = () => document.querySelector("[data-testid=page-area]");
const settled = () => !area().querySelector(".page-fade-enter-active, .page-fade-leave-active");
// The page shown: the one child of the page area that is not hidden.
const shown = () => area().querySelector(':scope > :not([style*="display: none"])');
const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
const shots = [];

await waitFor(() => area() && area().innerText.length > 0);
if (testArgs.maximize) {
    document.querySelector("[data-testid=title-bar] button[aria-label='Toggle Maximize']").click();
    await waitFor(async () => (await probe("window_state")).maximized);
    await sleep(300);
}
const { width, height } = await probe("window_state");
for (const route of testArgs.routes) {
    if (location.hash !== "#" + route) {
        const before = shown();
        location.hash = route;
        // The page shown before fades out first; wait for the new one to be in.
        await waitFor(() => settled() && shown() && shown() !== before, 10000);
    }
    // A few frames drawn after the fade, then time for the window to show them.
    for (let i = 0; i < 3; i++) await frame();
    await sleep(300);
    const name = route === "/" ? "dashboard" : route.slice(1).replaceAll("/", "_");
    const saved = await probe("screenshot", { path: `${testArgs.dir}/${name}-${width}x${height}.png` });
    shots.push(Object.assign({ route }, saved));
}
return shots;

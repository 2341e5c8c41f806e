// The title bar's Toggle Maximize and Minimize buttons acting on the real
// window.
const button = (label) => document.querySelector(`[data-testid=title-bar] button[aria-label='${label}']`);
const icon = () => document.querySelector("[data-testid=title-bar] [data-testid^=icon-]").dataset.testid;
const state = () => probe("window_state");
// The window manager reports the new state and the new size in separate
// events: wait for the one the step asks for to be whole.
const settled = (check) => waitFor(async () => {
    const now = await state();
    return check(now) ? now : null;
});

await waitFor(() => button("Close"));
const start = { maximized: (await state()).maximized, icon: icon() };

button("Toggle Maximize").click();
const maximized = await settled((s) => s.maximized && s.width > 800);
await waitFor(() => icon() === "icon-restore");
const afterMaximize = { maximized: maximized.maximized, width: maximized.width, icon: icon() };

button("Toggle Maximize").click();
const restored = await settled((s) => !s.maximized && s.width === 800);
await waitFor(() => icon() === "icon-maximize");
const afterRestore = { maximized: restored.maximized, width: restored.width, icon: icon() };

button("Minimize").click();
const minimized = await waitFor(async () => ((await state()).iconified ? await state() : null));
return { start, afterMaximize, afterRestore, iconified: minimized.iconified };

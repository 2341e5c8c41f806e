// The title bar's Toggle Maximize and Minimize buttons acting on the real
// window.
const button = (label) => document.querySelector(`[data-testid=title-bar] button[aria-label='${label}']`);
const icon = () => document.querySelector("[data-testid=title-bar] [data-testid^=icon-]").dataset.testid;
const state = () => probe("window_state");

await waitFor(() => button("Close"));
const start = { maximized: (await state()).maximized, icon: icon() };

button("Toggle Maximize").click();
const maximized = await waitFor(async () => ((await state()).maximized ? await state() : null));
await waitFor(() => icon() === "icon-restore");
const afterMaximize = { maximized: maximized.maximized, width: maximized.width, icon: icon() };

button("Toggle Maximize").click();
await waitFor(async () => !(await state()).maximized);
await waitFor(() => icon() === "icon-maximize");
const afterRestore = { maximized: (await state()).maximized, width: (await state()).width, icon: icon() };

button("Minimize").click();
const minimized = await waitFor(async () => ((await state()).iconified ? await state() : null));
return { start, afterMaximize, afterRestore, iconified: minimized.iconified };

// The title bar's window commands change the real window; close ends it.
const state = () => probe("window_state");
const steps = {};
steps.initiallyMaximized = await invoke("plugin:window|is_maximized");
await invoke("plugin:window|toggle_maximize");
steps.maximized = !!(await waitFor(async () => (await state()).maximized));
steps.isMaximized = await invoke("plugin:window|is_maximized");
await invoke("plugin:window|toggle_maximize");
steps.restored = !!(await waitFor(async () => !(await state()).maximized));
await invoke("plugin:window|internal_toggle_maximize");
steps.doubleClickMaximized = !!(await waitFor(async () => (await state()).maximized));
await invoke("plugin:window|internal_toggle_maximize");
await waitFor(async () => !(await state()).maximized);
try {
    await invoke("plugin:window|start_dragging");
    steps.dragWithoutPress = "answered";
} catch (e) {
    steps.dragWithoutPress = e;
}
await invoke("plugin:window|minimize");
steps.minimized = !!(await waitFor(async () => (await state()).iconified));
await probe("report", { value: steps });
await invoke("plugin:window|close");
await sleep(10000);
return "the window stayed open";

// The window of the manifest, showing the application's page.
const state = await waitFor(async () => {
    const s = await probe("window_state");
    return s.visible && s.width > 0 ? s : null;
});
const app = await waitFor(() => document.getElementById("app") && document.getElementById("app").childNodes.length > 0);
return { state, title: document.title, appMounted: !!app, location: window.location.href };

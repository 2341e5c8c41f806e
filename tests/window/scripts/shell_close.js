// The title bar is shown (the window has no system decorations) and its
// Close button closes the window, which ends the program.
const bar = await waitFor(() => document.querySelector("[data-testid=title-bar]"));
await probe("report", {
    value: {
        height: bar.offsetHeight,
        title: bar.innerText.trim(),
        buttons: [...bar.querySelectorAll("button")].map((b) => b.getAttribute("aria-label")),
        dragRegion: bar.hasAttribute("data-vesper-drag-region"),
    },
});
bar.querySelector("button[aria-label=Close]").click();
await sleep(5000);
return { stillOpen: true };

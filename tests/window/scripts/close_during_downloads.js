// Pictures stall mid-body while the window is closed with the title bar's
// Close button. The call for `release` answers once the test has seen every
// stalled picture's temporary file.
for (const url of testArgs.urls)
    invoke("download_and_cache_image", { url }).catch(() => {});
await invoke("download_and_cache_image", { url: testArgs.release });
const bar = await waitFor(() => document.querySelector("[data-testid=title-bar]"));
bar.querySelector("button[aria-label=Close]").click();
await sleep(5000);
return { stillOpen: true };

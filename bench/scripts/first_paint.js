// Reports the page's first frame, then holds the window open for testArgs.holdMs.
await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
await probe("report", { value: "painted" });
if (testArgs.holdMs)
    await sleep(testArgs.holdMs);
return null;

// What the page keeps itself: Community Faces' view mode, picked in the
// first run (testArgs.pick) and shown again in the next.
const viewButton = (title) => document.querySelector(`[title='${title}']`);
await waitFor(() => document.querySelector("[data-testid=page-area] > *"), 15000);
location.hash = "#/faces";
await waitFor(() => viewButton("Mini View"), 15000);
const picked = (title) => viewButton(title).className.includes("text-primary");
const out = { shown: ["Large View", "Medium View", "Mini View"].filter(picked) };
if (testArgs.pick) {
    viewButton(testArgs.pick).click();
    await waitFor(() => picked(testArgs.pick));
}
return out;

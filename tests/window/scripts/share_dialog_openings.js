// Openings of the share dialog leave nothing behind: the page's elements,
// listeners and timers after one opening and after `more` further ones, each
// time once the script heap has been collected (the heap extension).
const $ = (sel, root = document) => root.querySelector(sel);
const card = () => $("article.face-card");
const live = trackRegistrations();

await waitFor(() => $("[data-testid=page-area] > *"), 10000);
location.hash = "#/faces";
await waitFor(() => card(), 15000);

async function openAndClose() {
    $("[title=Share]", card()).click();
    const preview = await waitFor(() => $("[role=dialog] img[alt='Share Preview']"), 30000);
    await preview.decode();
    $("[role=dialog] button[title=Close]").click();
    await waitFor(() => !$("[role=dialog]"), 10000);
}
async function held() {
    for (let i = 0; i < 2; ++i) {
        await sleep(200);
        vesperTestHeap(true);
    }
    // The registry hears of collected targets after the collection.
    await sleep(200);
    return { elements: document.getElementsByTagName("*").length, listeners: live.listeners, timers: live.timers };
}

await openAndClose();
const afterOne = await held();
for (let i = 0; i < testArgs.more; ++i) await openAndClose();
return { afterOne, afterMore: await held() };

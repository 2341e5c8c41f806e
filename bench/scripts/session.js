// A user's session: every page shown once, then `visits` more page changes
// (the sidebar's items and the calculators hub's links, in a fixed shuffled
// order) with `shares` share cards opened and closed on Community Faces,
// spread over its visits. At the first show of every page, every `every`
// visits and at the end the page is measured: left idle, its script heap
// collected (when the test host loads the heap extension), and reported as
// "REPORT {mark, ...}"; it then stays idle `holdMs` while the benchmark reads
// the web process's memory.
// testArgs: visits, shares, every, settleMs, holdMs.
const area = () => document.querySelector("[data-testid=page-area]");
const settled = () =>
    area() !== null && !area().querySelector(".page-fade-enter-active, .page-fade-leave-active");
const shown = () => area().querySelector(':scope > :not([style*="display: none"])');

// Listeners and timers added from now on that are still registered.
const live = trackRegistrations();

// Actions follow one another as fast as the page takes them, as a user
// clicking quickly would: the next once what the last one showed has been
// drawn, without waiting for the fades to end.
const painted = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));

let visited = 0;
let current = "/";
const HUB = ["/tools/gear-enhancement", "/tools/martial-arts", "/tools/mystic-upgrade"];
const SIDEBAR = ["/", "/checklist", "/timers", "/fetcher", "/lookup", "/tools", "/map", "/faces", "/favorites",
                 "/settings", "/credits"];
const ROUTES = [...SIDEBAR, ...HUB];
async function visit(path, { untilSettled = false } = {}) {
    if (HUB.includes(path)) {
        // A calculator is reached from the hub, as a user does.
        if (!current.startsWith("/tools")) await visit("/tools");
        shown().querySelector(`a[href='#${path}']`).click();
    } else {
        document.querySelector(`[data-testid=sidebar] [data-path='${path}']`).click();
    }
    await waitFor(() => shown()?.dataset.page === path && (!untilSettled || settled()), 30000).catch(() => {
        throw new Error(`${path} was not shown within 30 s (from ${current})`);
    });
    await painted();
    current = path;
    ++visited;
}

let shared = 0;
let sharingMs = 0;
const cards = () => [...shown().querySelectorAll("article.face-card")];
const preview = () => [...document.querySelectorAll("img[alt='Share Preview']")].find((img) => img.isConnected
    && !img.closest(".share-fade-leave-active"));
async function shareCard() {
    const begun = performance.now();
    const list = cards();
    list[shared % list.length].querySelector("[title=Share]").click();
    const img = await waitFor(() => preview(), 30000);
    await img.decode();
    await painted();
    // The dialog still fading out is not waited for; the next opening
    // starts beside it.
    img.closest("[role=dialog]").querySelector("button[title=Close]").click();
    ++shared;
    sharingMs += performance.now() - begun;
}

const heap = (collect) => (typeof vesperTestHeap === "function" ? JSON.parse(vesperTestHeap(collect)) : null);
let firstTypes = null;
async function mark(name) {
    await waitFor(() => settled() && !document.querySelector("[role=dialog]"), 30000);
    await sleep(testArgs.settleMs ?? 2000);
    heap(true);
    await sleep(testArgs.settleMs ?? 2000);
    const h = heap(false);
    const value = { mark: name, visits: visited, shares: shared, nodes: document.getElementsByTagName("*").length,
                    listeners: live.listeners, timers: live.timers, at: Math.round(performance.now()) };
    if (h) {
        Object.assign(value, { heapKb: Math.round(h.heapSize / 1024), extraKb: Math.round(h.extraMemorySize / 1024),
                               objects: h.objectCount });
        firstTypes ??= h.objectTypeCounts;
        value.grown = Object.entries(h.objectTypeCounts)
            .map(([type, n]) => [type, n - (firstTypes[type] ?? 0)])
            .filter(([, d]) => d > 0)
            .sort((a, b) => b[1] - a[1])
            .slice(0, 5);
    }
    await probe("report", { value });
    await sleep(testArgs.holdMs ?? 1000);
}

// Every page once; Community Faces until its first cards and their pictures
// are shown.
await waitFor(() => settled() && shown(), 30000);
for (const path of ROUTES.slice(1)) {
    await visit(path, { untilSettled: true });
    if (path === "/faces")
        await waitFor(() => cards().length > 0 && !shown().querySelector(".animate-spin")
                          && [...shown().querySelectorAll("img")].every((i) => i.complete), 30000);
}
await visit("/");
await mark("every page shown");
visited = 0;

// A fixed generator, so that every run walks the same way.
let seed = 20251217;
const pick = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return (seed >>> 16) % n;
};
const visits = testArgs.visits ?? 600;
const shares = testArgs.shares ?? 1000;
const every = testArgs.every ?? 100;
let nextMark = every;
const started = performance.now();
while (visited < visits) {
    let path = ROUTES[pick(ROUTES.length)];
    if (path === current) continue;
    await visit(path);
    // The cards are shared on the visits of Community Faces, in step with
    // the visits.
    if (path === "/faces") {
        const due = Math.min(shares, Math.ceil((visited * shares) / visits));
        while (shared < due) await shareCard();
    }
    if (visited >= nextMark && visited < visits) {
        await mark(`${visited} visits`);
        nextMark += every;
    }
}
if (current !== "/faces") await visit("/faces");
while (shared < shares) await shareCard();
await visit("/");
const sessionMs = Math.round(performance.now() - started);
await mark("session");
return { visits: visited, shares: shared, sessionMs, sharingMs: Math.round(sharingMs) };

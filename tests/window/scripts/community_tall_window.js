// Community Faces in a window taller than the first page (mini view): pages
// load on their own while the sentinel stays in view, until it leaves the
// zone or the list ends; then the filter row at 800 px with the sidebar
// expanded, and at the 720 px minimum.
// testArgs: total (presets listed without filters).
const $ = (sel, root = document) => root.querySelector(sel);
const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];
const area = () => $("[data-testid=page-area]");
const cards = () => $$("article.face-card");
const loading = () => !!$("[data-testid=page-area] .animate-spin");
const inZone = () => {
    const s = $("[data-testid=scroll-sentinel]").getBoundingClientRect();
    const r = area().getBoundingClientRect();
    return s.top < r.bottom + 200 && s.bottom > r.top - 200;
};

await waitFor(() => area() && area().firstElementChild, 10000);
localStorage.setItem("community_view_mode", "mini");
location.hash = "#/faces";
await waitFor(() => cards().length >= 12, 15000);
// Nothing scrolls: the page goes on loading while it would dead-end.
const settled = await waitFor(() => !loading() && (cards().length === testArgs.total || !inZone()), 10000)
    .then(() => true)
    .catch(() => false);
const out = {
    settled,
    cards: cards().length,
    canScroll: area().scrollHeight > area().clientHeight,
    sentinelInZone: inZone(),
};

// The filter row: every select inside the header panel.
const selectsInside = () => {
    const edge = $("[data-testid=face-filters]").closest("header").getBoundingClientRect().right;
    return $$("[data-testid=face-filters] select").map((s) => s.getBoundingClientRect().right <= edge);
};
$("[aria-label='Expand Sidebar']").click();
await waitFor(() => $("[data-testid=sidebar]").getBoundingClientRect().width === 224);
await sleep(50);
out.wide = { window: window.innerWidth, inside: selectsInside() };
document.getElementById("app").style.width = "720px";
await sleep(50);
out.narrow = { app: $(".app-layout").getBoundingClientRect().width, inside: selectsInside() };
return out;

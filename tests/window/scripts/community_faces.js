// Community Faces: page 1, scrolling to page 2, a view change and a filter change.
// testArgs: total (presets listed without filters), male (with the Male filter).
const $ = (sel, root = document) => root.querySelector(sel);
const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];
// Opens a route once the first page is shown (an earlier change of the hash can
// be overtaken by the router's own start).
async function show(path) {
    await waitFor(() => document.querySelector("[data-testid=page-area] > *"), 10000);
    location.hash = "#" + path;
}
const cards = () => $$("article.face-card");
const plans = () => cards().map((c) => c.dataset.plan);
const area = () => $("[data-testid=page-area]");

await show("/faces");
await waitFor(() => cards().length === 12, 15000);
const out = { storedViewBefore: localStorage.getItem("community_view_mode") };
// Pictures are cached in the background and then shown from the image cache.
await waitFor(() => cards().every((c) => $("img", c).getAttribute("src").startsWith("asset://")), 15000);
out.page1 = plans();
out.pictures = cards().map((c) => $("img", c).getAttribute("src"));
out.pictureLoaded = await waitFor(() => $("img", cards()[0]).naturalWidth > 0).catch(() => false);
out.firstCard = cards()[0].textContent.replace(/\s+/g, " ").trim();

// Scrolled to the end as a user would: down, and up and down again when the
// cards that came into view grew the list past the sentinel.
let down = true;
const scrollUntil = (done) =>
    waitFor(() => {
        area().scrollTop = down ? area().scrollHeight : 0;
        down = !down;
        return done();
    }, 20000);
await scrollUntil(() => cards().length > 12);
out.page2 = plans().slice(12, 24);

$("[title='Mini View']").click();
await waitFor(() => $("[data-testid=face-grid]").className.includes("xl:grid-cols-8"));
out.storedView = localStorage.getItem("community_view_mode");
out.miniShare = !!$("[title=Share]");
$("[title='Medium View']").click();
// Every page loaded (a filter change asked for while a page loads is dropped).
await scrollUntil(() => cards().length === testArgs.total && !$("[data-testid=page-area] .animate-spin"));
out.total = cards().length;

const gender = $$("select")[1];
gender.value = "1";
gender.dispatchEvent(new Event("change", { bubbles: true }));
await waitFor(() => cards().length === testArgs.male && cards().every((c) => c.textContent.includes("Male")), 15000);
out.male = plans();
out.maleBadges = cards().map((c) => $("span", c).textContent.trim());
return out;

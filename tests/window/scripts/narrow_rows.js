// The window at each width of testArgs.widths with the sidebar expanded (a
// real click): the Community Faces filter row and the Credits "Source" link.
const $ = (sel, root = document) => root.querySelector(sel);
const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];
const shownPage = () => $("[data-testid=page-area] > :not([style*='display: none'])");
const center = (r) => ({ x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) });
const sameLine = (a, b) => a.top < b.bottom && b.top < a.bottom;

// The filter row's lines: the controls (view buttons, selects) and the thin
// rules the window draws between them (hit where they are painted).
function filterRow() {
    const row = $("[data-testid=face-filters]");
    const controls = [row.firstElementChild, ...$$("select", row)].map((el) => el.getBoundingClientRect());
    const drawn = $$("*", row)
        .filter((el) => {
            const r = el.getBoundingClientRect();
            if (r.width === 0 || r.width > 2 || r.height < 8) return false;
            return document.elementsFromPoint(r.left + r.width / 2, r.top + r.height / 2).includes(el);
        })
        .map((el) => el.getBoundingClientRect());
    const lines = [];
    for (const c of controls) {
        const line = lines.find((l) => sameLine(l[0], c));
        line ? line.push(c) : lines.push([c]);
    }
    // A rule that is not between two controls of its line.
    const stray = drawn.filter((r) => {
        const line = lines.find((l) => sameLine(l[0], r)) ?? [];
        return !line.some((c) => c.right <= r.left) || !line.some((c) => c.left >= r.right);
    }).length;
    // Neighbours on a line with no rule between them.
    let unseparated = 0;
    for (const line of lines)
        for (let i = 1; i < line.length; ++i)
            if (!drawn.some((r) => sameLine(r, line[i]) && r.left >= line[i - 1].right && r.right <= line[i].left)) ++unseparated;
    const edge = row.closest("header").getBoundingClientRect().right;
    return { lines: lines.length, stray, unseparated, inside: controls.every((c) => c.right <= edge + 0.5) };
}

// Where the link's text goes to a new line: the character before each break.
function sourceLink() {
    const link = $("[data-testid=source-link]");
    const walker = document.createTreeWalker(link, NodeFilter.SHOW_TEXT);
    const breaksAfter = [];
    let previous = null;
    let lines = 1;
    for (let node = walker.nextNode(); node; node = walker.nextNode())
        for (let i = 0; i < node.length; ++i) {
            const range = document.createRange();
            range.setStart(node, i);
            range.setEnd(node, i + 1);
            const r = range.getClientRects()[0];
            if (!r) continue;
            if (previous && r.top >= previous.rect.bottom - 1) {
                breaksAfter.push(previous.char);
                ++lines;
            }
            previous = { rect: r, char: node.data[i] };
        }
    const box = link.closest(".rounded-md").getBoundingClientRect();
    const fits = [...link.getClientRects()].every((r) => r.left >= box.left - 0.5 && r.right <= box.right + 0.5);
    return { text: link.textContent, lines, breaksAfter, fits };
}

await waitFor(() => shownPage(), 10000);
const expand = await waitFor(() => $("[aria-label='Expand Sidebar']"), 5000);
await probe("click", center(expand.getBoundingClientRect()));
await waitFor(() => $("[data-testid=sidebar]").getBoundingClientRect().width === 224, 5000);

const out = {};
for (const width of testArgs.widths) {
    await probe("resize", { width, height: 600 });
    await waitFor(() => window.innerWidth === width, 5000);
    location.hash = "#/faces";
    await waitFor(() => shownPage()?.querySelector("[data-testid=face-filters]"), 10000);
    await sleep(100);
    const filters = filterRow();
    location.hash = "#/credits";
    await waitFor(() => shownPage()?.querySelector("[data-testid=source-link]"), 10000);
    await sleep(100);
    out[width] = { window: window.innerWidth, filters, source: sourceLink() };
}
return out;

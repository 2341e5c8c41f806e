// The face pages from the keyboard, with real key presses: the drop zone,
// a card's controls that show under the pointer, the share dialog (Tab,
// Shift+Tab, Escape, Enter on its close button, a click on its backdrop),
// and a favourite's controls. Each step records where focus is and what is
// drawn there.
// testArgs: code (an ART code), favorite (a saved favourite's face code).
const $ = (sel, root = document) => root.querySelector(sel);
const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];
const text = (el) => (el ? el.textContent.replace(/\s+/g, " ").trim() : "");
const shownPage = () => $("[data-testid=page-area] > :not([style*='display: none'])");
async function show(path) {
    await waitFor(() => shownPage(), 10000);
    location.hash = "#" + path;
    await waitFor(() => shownPage()?.dataset.page === path, 10000);
}
const active = () => document.activeElement;
const name = (el) => (el ? el.getAttribute("title") || el.getAttribute("aria-label") || text(el) || el.tagName : null);
async function press(key, shift = false) {
    const before = active();
    const sent = await probe("key", { key, shift });
    if (!sent.sent) throw new Error("key not sent: " + JSON.stringify(sent));
    await waitFor(() => active() !== before, 2000).catch(() => {});
    await sleep(100);
}
// Drawn: fully opaque (itself and what holds it) and inside its card's box.
const opacity = (el) => {
    let o = 1;
    for (let e = el; e; e = e.parentElement) o *= Number(getComputedStyle(e).opacity);
    return o;
};
const inside = (el, box) => {
    const b = el.getBoundingClientRect();
    const c = box.getBoundingClientRect();
    return b.width > 0 && b.top >= c.top && b.bottom <= c.bottom && b.left >= c.left && b.right <= c.right;
};
// Whether focus scrolled the card's contents (a clipped box scrolled to show it).
const scrolled = (el, box) => {
    for (let e = el; e && box.contains(e); e = e.parentElement) if (e.scrollTop || e.scrollLeft) return true;
    return false;
};
async function drawn(box) {
    const el = active();
    await waitFor(() => opacity(el) === 1 && inside(el, box), 2000).catch(() => {});
    return { focused: name(el), opacity: opacity(el), inside: inside(el, box), scrolled: scrolled(el, box) };
}
// The pointer on the status bar, over no card; once the page has had the click.
async function pointerAway() {
    const clicked = new Promise((resolve) => document.addEventListener("click", resolve, { once: true }));
    await probe("click", { x: 8, y: window.innerHeight - 4 });
    await Promise.race([clicked, sleep(2000)]);
}
const out = {};

// The drop zone opens the file chooser on Enter and on Space.
await show("/fetcher");
out.dropZone = {};
for (const key of ["Return", "space"]) {
    $("[data-testid=drop-zone]").focus();
    await probe("key", { key });
    out.dropZone[key] = !!(await waitFor(async () => (await probe("file_dialog")).open, 5000).catch(() => false));
    await probe("answer_file_dialog", {});
    await waitFor(async () => !(await probe("file_dialog")).open, 5000);
}
// The face data's text area, reached by Tab from Copy, glows as the fields do.
const codeInput = $("#face-code");
codeInput.value = testArgs.code;
codeInput.dispatchEvent(new Event("input", { bubbles: true }));
$$("button", shownPage()).find((b) => text(b) === "Fetch Face Data").click();
const faceData = await waitFor(() => $("textarea", shownPage()), 20000);
const glow = () => getComputedStyle(faceData).animationName;
out.faceData = { before: glow() };
$$("button", shownPage()).find((b) => text(b) === "Copy").focus();
await press("Tab");
out.faceData.focused = active() === faceData;
out.faceData.after = glow();

// A card's Favorite, Share and Copy Face buttons, reached by Tab from the
// last filter.
await show("/faces");
const card = await waitFor(() => $("article.face-card", shownPage()), 15000);
await pointerAway();
$$("select", shownPage()).at(-1).focus();
out.card = [];
for (let i = 0; i < 3; i++) {
    await press("Tab");
    out.card.push(await drawn(card));
}

// Back to Share; Enter opens the dialog.
await press("Tab", true);
const share = active();
const dialog = () => $("[role=dialog]");
const inDialog = () => !!dialog()?.contains(active());
await press("Return");
await waitFor(() => dialog(), 5000);
await waitFor(() => inDialog(), 2000).catch(() => {});
out.opened = {
    focused: name(active()),
    inDialog: inDialog(),
    modal: dialog().getAttribute("aria-modal"),
    label: dialog().getAttribute("aria-label"),
    pageInert: $("#app").inert,
};
// What lies behind takes no focus.
$$("[title=Favorite]").at(-1).focus();
out.behindFocused = !inDialog();
await waitFor(() => $("img[alt='Share Preview']", dialog()), 30000);
out.tabs = [];
for (const shift of [false, false, false, true, true, true]) {
    await press("Tab", shift);
    out.tabs.push(inDialog() ? name(active()) : `outside: ${name(active())}`);
}
await press("Escape");
await waitFor(() => !dialog(), 3000).catch(() => {});
out.escaped = { open: !!dialog(), backOnShare: active() === share, pageInert: $("#app").inert };

// Enter on the close button; then a click on the backdrop.
await press("Return");
await waitFor(() => inDialog(), 5000).catch(() => {});
out.reopenedOn = name(active());
await press("Return");
await waitFor(() => !dialog(), 3000).catch(() => {});
out.closedByButton = { open: !!dialog(), backOnShare: active() === share };
await press("Return");
await waitFor(() => inDialog(), 5000).catch(() => {});
await probe("click", { x: 8, y: window.innerHeight - 8 });
await waitFor(() => !dialog(), 3000).catch(() => {});
await sleep(100);
out.closedByBackdrop = { open: !!dialog(), backOnShare: active() === share, pageInert: $("#app").inert };

// A favourite's Remove and Copy Code buttons, reached by Tab from the sidebar.
await show("/favorites");
const favorite = await waitFor(() => $(`[data-testid=favorite-card][data-code="${testArgs.favorite}"]`), 10000);
await pointerAway();
$("[data-testid=sidebar] button[data-path='/credits']").focus();
out.favorite = [];
for (let i = 0; i < 2; i++) {
    await press("Tab");
    out.favorite.push(await drawn(favorite));
}
return out;

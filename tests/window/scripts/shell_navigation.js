// Moves through the page shell as a user would, recording what the sidebar
// marks and what the status bar names at each stop.
const area = () => document.querySelector("[data-testid=page-area]");
const marked = () =>
    [...document.querySelectorAll("[data-testid=sidebar] button[aria-current=page]")].map((b) => b.getAttribute("aria-label"));
const statusName = () => document.querySelector("[data-testid=page-name]").textContent;
// The page area exists only once the app has mounted.
const settled = () => area() !== null && !area().querySelector(".page-fade-enter-active, .page-fade-leave-active");
// The page shown: the one child of the page area that is not hidden.
const shown = () => area().querySelector(':scope > :not([style*="display: none"])');
const click = (selector) => {
    const element = document.querySelector(selector);
    if (!element) throw new Error("nothing matches " + selector);
    element.click();
};
const showing = (text) => waitFor(() => settled() && (area()?.innerText ?? "").includes(text));
const stops = [];
const stop = (name, extra = {}) =>
    stops.push(Object.assign({ name, hash: location.hash, marked: marked(), status: statusName() }, extra));

await showing("Free and unbounded.");
stop("start");

click("[data-testid=sidebar] [data-path='/tools']");
await showing("Upgrade calculators for planning your progression.");
stop("tools", { cards: shown().querySelectorAll("a[href^='#/tools/']").length, calculators: shown().querySelectorAll("[data-testid=calculator]").length });

click("a[href='#/tools/martial-arts']");
await showing("Martial Arts Upgrade Calculator");
stop("martial", { cards: shown().querySelectorAll("a[href^='#/tools/']").length, calculators: shown().querySelectorAll("[data-testid=calculator]").length });

click("[data-testid=sidebar] [data-path='/map']");
await showing("Interactive Map");
stop("map");

click("[data-testid=sidebar] [data-path='/credits']");
await showing("Third-Party Credits");
stop("credits");

click("[data-testid=sidebar] [data-path='/']");
await showing("Free and unbounded.");
click("[data-card=free]");
await sleep(300);
stop("free card", { settled: settled() });

click("[data-card=lookup]");
await waitFor(() => location.hash === "#/lookup");
await sleep(300);
stop("lookup card");

const toggle = () => document.querySelector("[data-testid=sidebar] button[title$='Sidebar']");
const collapsed = { toggle: toggle().title, width: document.querySelector("[data-testid=sidebar]").offsetWidth, labels: document.querySelectorAll("[data-testid=sidebar] .item-label").length };
toggle().click();
const sidebar = document.querySelector("[data-testid=sidebar]");
await new Promise((resolve) =>
    sidebar.addEventListener("transitionend", (e) => e.target === sidebar && e.propertyName === "width" && resolve()));
const expanded = { toggle: toggle().title, width: document.querySelector("[data-testid=sidebar]").offsetWidth, labels: [...document.querySelectorAll("[data-testid=sidebar] .item-label")].map((l) => l.innerText), groups: [...document.querySelectorAll("[data-testid=sidebar] .group-title")].map((h) => h.innerText) };

return { stops, collapsed, expanded };

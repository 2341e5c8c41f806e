// A page left and shown again is the same instance, with what the user
// typed and chose still in place.
const area = () => document.querySelector("[data-testid=page-area]");
// The page area exists only once the app has mounted.
const settled = () => area() !== null && !area().querySelector(".page-fade-enter-active, .page-fade-leave-active");
// The page shown: the one child of the page area that is not hidden.
const current = () => area().querySelector(':scope > :not([style*="display: none"])');
const click = (selector) => {
    const element = document.querySelector(selector);
    if (!element) throw new Error("nothing matches " + selector);
    element.click();
};
const showing = (text) => waitFor(() => settled() && (area()?.innerText ?? "").includes(text));
const type = (input, text) => {
    input.focus();
    input.value = text;
    input.dispatchEvent(new Event("input", { bubbles: true }));
};
const digits = (selector) => current().querySelector(selector).textContent.replace(/\D/g, "");
const go = async (path, text) => {
    click(`[data-testid=sidebar] [data-path='${path}']`);
    await showing(text);
};

await showing("Free and unbounded.");
await go("/tools", "Upgrade calculators for planning your progression.");
click("a[href='#/tools/gear-enhancement']");
await showing("Gear Enhancement Calculator");
const gearPage = current();
const [gearFrom] = gearPage.querySelectorAll("[data-testid=calculator] input");
type(gearFrom, "30");
await sleep(50);
const typed = { total: digits("[data-testid=total]") };

await go("/map", "Interactive Map");
const mapPage = current();
click("[data-site=chinese]");
await sleep(50);
const mapChosen = current().querySelector("iframe").getAttribute("src");

await go("/credits", "Third-Party Credits");
await go("/tools", "Upgrade calculators for planning your progression.");
const hub = { calculators: current().querySelectorAll("[data-testid=calculator]").length };
click("a[href='#/tools/martial-arts']");
await showing("Martial Arts Upgrade Calculator");
const martial = { sameAsGear: current() === gearPage, total: digits("[data-testid=total]") };

click("a[href='#/tools/gear-enhancement']");
await showing("Gear Enhancement Calculator");
const gearBack = {
    samePage: current() === gearPage,
    from: current().querySelector("[data-testid=calculator] input").value,
    total: digits("[data-testid=total]"),
    calculators: current().querySelectorAll("[data-testid=calculator]").length,
};

await go("/map", "Interactive Map");
const mapBack = {
    samePage: current() === mapPage,
    src: current().querySelector("iframe").getAttribute("src"),
    pressed: current().querySelector("[aria-pressed=true]").dataset.site,
};
click("[data-site=english]");
await sleep(50);
const mapSwitched = current().querySelector("iframe").getAttribute("src");

return { typed, mapChosen, hub, martial, gearBack, mapBack, mapSwitched, frames: document.querySelectorAll("iframe").length };

// The three calculators: a number typed that is too large for a field counts
// as the field's upper bound, and the result headings keep their case.
const $ = (sel, root = document) => root.querySelector(sel);
const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];
const area = () => $("[data-testid=page-area]");
const calc = () => $("[data-testid=calculator]", area().querySelector(':scope > :not([style*="display: none"])'));
const showing = (title) => waitFor(() => calc() && calc().innerText.includes(title), 10000);
// Typed as a user does: the field's text replaced through the editing commands.
const typeInto = (input, text) => {
    input.focus();
    input.select();
    document.execCommand("insertText", false, text);
};
const shown = (el) => el.innerText.trim();
// The rendered text of the result headings.
const headings = () => $$(".calc-results h3, .calc-total > span:first-child, .iron-card > span:first-child", calc()).map(shown);
const numbers = (sel) => $$(sel, calc()).map((e) => e.textContent.replace(/\D/g, ""));

await waitFor(() => area() && area().firstElementChild, 10000);
const out = {};
for (const [path, title, field, resultSel] of [
    ["/tools/gear-enhancement", "Gear Enhancement Calculator", 1, "[data-testid=total]"],
    ["/tools/martial-arts", "Martial Arts Upgrade Calculator", 1, "[data-testid=total]"],
    ["/tools/mystic-upgrade", "Mystic Skill Upgrade Calculator", 1, "[data-testid=iron], [data-testid=herbs]"],
]) {
    location.hash = "#" + path;
    await showing(title);
    const before = numbers(resultSel);
    const input = $$("input", calc())[field];
    typeInto(input, "0");
    await sleep(50);
    const lowered = numbers(resultSel);
    typeInto(input, "1e400");
    await sleep(50);
    out[path] = {
        typed: input.value,
        before,
        lowered,
        huge: numbers(resultSel),
        headings: headings(),
        fieldLabel: shown($(".calc-label", calc())),
    };
}
return out;

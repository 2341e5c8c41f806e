// The share dialog belongs to its page: while it is open the route changes
// by the hash and by Back; each time the other page is drawn without it and
// can be used, and on the return the dialog is there as it was left, with
// focus in it. The sidebar behind the open dialog takes no focus.
// testArgs: plan (ART id).
const $ = (sel, root = document) => root.querySelector(sel);
const shownPage = () => $("[data-testid=page-area] > :not([style*='display: none'])");
const card = () => $(`article.face-card[data-plan="${testArgs.plan}"]`);
const dialog = () => $("[role=dialog]");
const preview = () => dialog() && $("img[alt='Share Preview']", dialog());
// What the window draws: the page shown, and whether the dialog (and its
// backdrop) is what lies at the dialog's place and at the window's centre.
function drawn() {
    const d = dialog();
    const rect = d && d.getClientRects().length ? d.getBoundingClientRect() : null;
    const atDialog = rect && document.elementsFromPoint(rect.left + rect.width / 2, rect.top + rect.height / 2).includes(d);
    const atCentre = document.elementFromPoint(window.innerWidth / 2, window.innerHeight / 2);
    return {
        page: shownPage()?.dataset.page ?? null,
        dialog: !!atDialog,
        centreCovered: !!(d && d.parentElement.contains(atCentre)),
        preview: preview()?.getAttribute("src") === first,
        pageInert: $("#app").inert,
        focusInDialog: !!d?.contains(document.activeElement),
    };
}
const arrive = async (path) => {
    await waitFor(() => shownPage()?.dataset.page === path, 10000);
    await sleep(400);
    return drawn();
};

await waitFor(() => shownPage(), 10000);
location.hash = "#/faces";
await waitFor(() => card(), 15000);
$("[title=Share]", card()).click();
const first = (await waitFor(() => preview(), 30000)).getAttribute("src");
const out = { opened: await arrive("/faces") };

location.hash = "#/timers";
out.hashChanged = await arrive("/timers");
history.back();
out.backToFaces = await arrive("/faces");

const item = $("[data-testid=sidebar] button[data-path='/checklist']");
item.focus();
out.sidebarFocused = document.activeElement === item;

history.back();
out.backLeaving = await arrive("/");
history.forward();
out.forwardToFaces = await arrive("/faces");
return out;

// An outside link opening in a new window goes to the desktop's handler;
// the window stays on its page.
const area = () => document.querySelector("[data-testid=page-area]");
await waitFor(() => area().innerText.includes("Free and unbounded."));
document.querySelector("[data-testid=sidebar] [data-path='/credits']").click();
await waitFor(() => area().innerText.includes("Third-Party Credits"));
const link = area().querySelector("[data-testid=source-link]");
link.click();
await sleep(1500);
return {
    href: link.href,
    target: link.target,
    location: location.href,
    stillCredits: area().innerText.includes("Third-Party Credits"),
    frames: window.frames.length,
};

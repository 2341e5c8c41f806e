// Outside frames that print at load and every 50 ms: one shown, one in a
// hidden part of the page (as a kept page is). The page's own timer keeps
// running, and no dialog opens.
const shown = document.createElement("iframe");
shown.src = testArgs.outside + "/print.html";
const hidden = document.createElement("div");
hidden.style.display = "none";
const kept = document.createElement("iframe");
kept.src = testArgs.outside + "/print.html";
hidden.appendChild(kept);
let ticks = 0;
const timer = setInterval(() => ++ticks, 100);
const printed = new Map();
const total = () => [...printed.values()].reduce((a, b) => a + b, 0);
const loaded = new Promise((resolve) => {
    let count = 0;
    window.addEventListener("message", (event) => {
        if (event.data?.printed) printed.set(event.source, event.data.printed);
        if (event.data === "printing" && ++count === 2)
            resolve();
    });
});
document.body.append(shown, hidden);
await loaded;
const ticksBefore = ticks;
const started = performance.now();
// At least 3 s and 30 requests, however slowly a loaded machine prints.
await sleep(3000);
await waitFor(() => total() >= 30, 60000);
const printingMs = performance.now() - started;
clearInterval(timer);
const ticksWhilePrinting = ticks - ticksBefore;
const toplevels = (await probe("toplevels")).visible;
// The frames stop; the last second's count reaches the log.
shown.remove();
hidden.remove();
await sleep(1500);
return { ticksWhilePrinting, toplevels, printed: total(), printingMs };

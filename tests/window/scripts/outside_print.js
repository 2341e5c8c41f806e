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
const loaded = new Promise((resolve) => {
    let count = 0;
    window.addEventListener("message", (event) => {
        if (event.data === "printing" && ++count === 2)
            resolve();
    });
});
document.body.append(shown, hidden);
await loaded;
const ticksBefore = ticks;
await sleep(3000);
clearInterval(timer);
return {
    ticksWhilePrinting: ticks - ticksBefore,
    toplevels: (await probe("toplevels")).visible,
};

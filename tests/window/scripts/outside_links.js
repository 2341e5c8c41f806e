// An outside frame over the page's top left corner whose click handler
// clicks many links (testArgs.links, in /links.html): the harness clicks
// into it testArgs.clicks times, as a user would.
const frame = document.createElement("iframe");
frame.src = testArgs.outside + "/links.html?" + testArgs.links;
frame.style.cssText = "position:fixed;left:0;top:0;width:400px;height:300px;z-index:99999;border:0;background:#fff";
const ready = new Promise((resolve) => window.addEventListener("message", (e) => e.data === "ready" && resolve()));
document.body.appendChild(frame);
await ready;
await probe("stalls", { reset: true });
let clicked = 0;
const seen = [];
window.addEventListener("message", (e) => typeof e.data === "string" && e.data.startsWith("clicked") && seen.push(e.data));
for (let i = 0; i < testArgs.clicks; ++i) {
    await probe("click", { x: 200, y: 150 });
    await waitFor(() => seen.length > i, 10000);
    ++clicked;
    await sleep(300);
}
await sleep(1500);
return { clicked, seen };

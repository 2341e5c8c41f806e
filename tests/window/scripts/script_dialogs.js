// alert, confirm and prompt from an outside frame, from a frame of the
// page's own origin, and from the page itself. The harness reports each
// dialog it sees and presses OK.
await probe("watch_dialogs");
const fromFrame = (src) => new Promise((resolve) => {
    addEventListener("message", function listener(event) {
        removeEventListener("message", listener);
        resolve(JSON.parse(event.data));
    });
    const frame = document.createElement("iframe");
    frame.src = src;
    document.body.appendChild(frame);
});
const outside = await fromFrame(testArgs.outside + "/dialogs.html");
// A same-origin child frame's own functions, called by the page.
const child = document.createElement("iframe");
child.srcdoc = "<p>child</p>";
document.body.appendChild(child);
await new Promise((resolve) => child.onload = resolve);
const childWindow = child.contentWindow;
const sameOrigin = {
    alert: childWindow.alert("child alert"),
    confirm: childWindow.confirm("child confirm"),
    prompt: childWindow.prompt("child prompt", "typed"),
};
const own = {
    alert: alert("own alert"),
    confirm: confirm("own confirm"),
    prompt: prompt("own prompt", "typed"),
};
return { outside, sameOrigin, own };

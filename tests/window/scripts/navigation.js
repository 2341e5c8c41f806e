// Navigations that must leave the main frame on the application's page.
// testArgs: outside (a loopback HTTP origin).
const outside = testArgs.outside;
const attempts = {
    location: () => { location.href = outside + "/page.html"; },
    assignFile: () => { location.assign("file:///etc/passwd"); },
    assetScheme: () => { location.href = "asset://localhost/%2Fetc%2Fpasswd"; },
    lookalike: () => { location.href = "app://localhost.evil/index.html"; },
    aboutBlank: () => { location.href = "about:blank"; },
    dataUrl: () => { location.href = "data:text/html,<p>away</p>"; },
    formPost: () => {
        const form = document.createElement("form");
        form.method = "post";
        form.action = outside + "/page.html";
        document.body.appendChild(form);
        form.submit();
    },
    metaRefresh: () => {
        const meta = document.createElement("meta");
        meta.httpEquiv = "refresh";
        meta.content = "0;url=" + outside + "/page.html";
        document.head.appendChild(meta);
    },
    plainLink: () => {
        const link = document.createElement("a");
        link.href = outside + "/page.html";
        document.body.appendChild(link);
        link.click();
    },
};
const outcome = {};
for (const [name, attempt] of Object.entries(attempts)) {
    if (testArgs.only && testArgs.only !== name) continue;
    attempt();
    await sleep(400);
    outcome[name] = (await probe("window_state")).uri;
}
const before = (await probe("toplevels")).visible;
// An outside page, the application's own page (it would carry the bridge)
// and an empty window.
const opened = [
    window.open(outside + "/page.html", "_blank"),
    window.open("app://localhost/index.html", "second"),
    window.open(""),
];
await sleep(400);
outcome.windowOpenReturned = opened.every((w) => w === null) ? null : opened.map((w) => typeof w).join(" ");
outcome.newWindows = (await probe("toplevels")).visible - before;
outcome.stillHere = location.href;
return outcome;

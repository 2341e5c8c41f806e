// The web process ends testArgs.times times, each by testArgs.how: "kill"
// (SIGKILL) or "redirect" (a frame sent by HTTP 302 to a file: address).
// Runs again after every reload; reports each run, then calls a command.
await probe("report", { value: { run: testRestarts } });
if (testRestarts < testArgs.times) {
    if (testArgs.how === "redirect") {
        const frame = document.createElement("iframe");
        frame.src = testArgs.outside + "/to-file";
        document.body.appendChild(frame);
        await sleep(3000); // the engine may survive it
    } else {
        await probe("kill_web_process");
        await sleep(20000);
    }
}
const settings = await invoke("get_settings");
await waitFor(() => document.getElementById("app").childNodes.length > 0);
return {
    run: testRestarts,
    location: location.href,
    settingsAnswered: typeof settings.cache === "object",
};

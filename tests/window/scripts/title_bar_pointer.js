// The title bar under the window manager, with pointer input that the
// manager sees (XTest): double clicks at several spacings maximise and
// restore the window; a press, a move and a release move it.
// testArgs: doubleClicks ([{hold, gap}]: how long each click holds the
// button and the time from the first's release to the second's press, in
// milliseconds), drag ([dx, dy]).
const bar = () => document.querySelector("[data-testid=title-bar]");
const state = () => probe("window_state");
const settled = (check) =>
    waitFor(async () => {
        const s = await state();
        return check(s) ? s : null;
    }, 10000);
// A point of the bar itself, between its title and its buttons.
const spot = () => {
    const r = bar().getBoundingClientRect();
    const title = bar().querySelector(".title").getBoundingClientRect();
    const buttons = bar().querySelector(".buttons").getBoundingClientRect();
    return { x: Math.round((title.right + buttons.left) / 2), y: Math.round(r.top + r.height / 2) };
};
// The steps go to the display server at once; it spaces them.
const pointer = async (steps) => {
    const answer = await probe("pointer", { steps });
    if (answer.sent !== steps.length) throw new Error("pointer: " + JSON.stringify(answer));
    return answer;
};
// Apart from the clicks before, or they would count on from them.
const doubleClick = ({ hold, gap }) =>
    pointer([
        Object.assign({ action: "move" }, spot()),
        { action: "press", afterMs: 1000 },
        { action: "release", afterMs: hold },
        { action: "press", afterMs: gap },
        { action: "release", afterMs: hold },
    ]);

await waitFor(() => bar() && bar().querySelector(".buttons"), 15000);
const start = await settled((s) => s.visible && s.width === 800);
const out = { startMaximized: start.maximized, doubleClicks: [] };
for (const twice of testArgs.doubleClicks) {
    await doubleClick(twice);
    const maximized = await settled((s) => s.maximized && s.width > 800).then(() => true, () => false);
    await doubleClick(twice);
    const restored = await settled((s) => !s.maximized && s.width === 800).then(() => true, () => false);
    out.doubleClicks.push(Object.assign({ maximized, restored }, twice));
}

const before = await state();
const from = spot();
const [dx, dy] = testArgs.drag;
const moves = [Object.assign({ action: "move" }, from), { action: "press", afterMs: 1000 }];
for (let i = 1; i <= 12; ++i)
    moves.push({ action: "move", x: from.x + Math.round((dx * i) / 12), y: from.y + Math.round((dy * i) / 12), afterMs: 20 });
// The end in the screen's pixels: the window moves under the pointer.
const { origin } = await pointer(moves);
const to = { screen: true, x: origin[0] + from.x + dx, y: origin[1] + from.y + dy };
// The button stays down, the pointer trembling at the end, until the window
// follows (the page asks for the move when its press arrives), as a user
// holds on until it does.
const following = async () => {
    const s = await state();
    return s.x !== before.x || s.y !== before.y;
};
for (let i = 0; i < 100 && !(await following()); ++i)
    await pointer([{ action: "move", screen: true, x: to.x + (i % 2), y: to.y, afterMs: 50 }]);
await pointer([Object.assign({ action: "move", afterMs: 50 }, to), { action: "release", afterMs: 50 }]);
const after = await settled((s) => s.x === before.x + dx && s.y === before.y + dy).catch(() => state());
out.drag = { moved: [after.x - before.x, after.y - before.y], maximized: after.maximized, width: after.width };
return out;

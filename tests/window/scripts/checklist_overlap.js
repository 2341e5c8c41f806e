// Two save_checklist_prefs calls at once, round after round, each round read
// back: the stored document must be one of the two, whole.
// testArgs: rounds.
// Keys already in the sorted order the back end stores them in.
const big = (round) => {
    const counts = {};
    for (let i = 100; i < 400; ++i) counts["task-" + i] = round;
    return { completionCounts: counts, defaultPinsApplied: true, hidden: {}, pinned: { ["big-" + round]: true } };
};
const small = (round) => ({ completionCounts: {}, defaultPinsApplied: false, hidden: {}, pinned: { ["small-" + round]: true } });
let whole = 0;
const broken = [];
for (let round = 0; round < testArgs.rounds; ++round) {
    const a = big(round);
    const b = small(round);
    await Promise.all([invoke("save_checklist_prefs", { prefs: a }), invoke("save_checklist_prefs", { prefs: b })]);
    try {
        const text = JSON.stringify(await invoke("get_checklist_prefs"));
        if (text === JSON.stringify(a) || text === JSON.stringify(b)) ++whole;
        else broken.push({ round, text: text.slice(0, 200) });
    } catch (e) {
        broken.push({ round, error: String(e).slice(0, 200) });
    }
}
return { whole, broken: broken.slice(0, 5), brokenCount: broken.length };

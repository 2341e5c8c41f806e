// Round trips of the command bridge, timed in the page. The same script runs
// in the program's window and, as the floor, in the bare window, whose
// `invoke` posts to a handler that answers at once.
// The page's clock counts whole milliseconds, so sequential calls are timed
// in groups of testArgs.group; seq holds each group's time per call.
// testArgs: seq, group, burst, largeBytes (0: skip), largeRounds.
const now = () => performance.now();
const sample = await invoke("get_settings", {});
for (let i = 0; i < 500; ++i)
    await invoke("get_settings", {});

const seq = [];
const seqStart = now();
for (let i = 0; i < testArgs.seq; i += testArgs.group) {
    const t = now();
    for (let k = 0; k < testArgs.group; ++k)
        await invoke("get_settings", {});
    seq.push((now() - t) / testArgs.group);
}
const seqTotal = now() - seqStart;

const burst = new Array(testArgs.burst);
const burstStart = now();
await Promise.all(Array.from({ length: testArgs.burst }, (_, i) =>
    invoke("get_settings", {}).then(() => { burst[i] = now() - burstStart; })));
const burstTotal = now() - burstStart;

const large = [];
const fetchLarge = [];
for (let i = 0; testArgs.largeBytes > 0 && i < testArgs.largeRounds; ++i) {
    let t = now();
    const text = await invoke("vesper_test_answer", { bytes: testArgs.largeBytes });
    large.push(now() - t);
    t = now();
    const body = await (await fetch("app://localhost/vesper-test/large.txt")).text();
    fetchLarge.push(now() - t);
    if (text.length !== testArgs.largeBytes || body !== text)
        throw new Error("the large answer and the fetched file differ: " + text.length + " / " + body.length);
}
return { sample: JSON.stringify(sample), seq, seqTotal, burst, burstTotal, large, fetchLarge };

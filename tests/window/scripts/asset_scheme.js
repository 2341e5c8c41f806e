// Fetches each address and reports status and body. testArgs: urls (raw
// addresses), paths (file paths, converted by the bridge), race (a path
// fetched repeatedly while the test swaps it for a link, until raceDone
// can be fetched).
const fetchOne = async (url) => {
    try {
        const response = await fetch(url);
        return { url, status: response.status, type: response.headers.get("content-type"), body: await response.text() };
    } catch (e) {
        return { url, error: String(e) };
    }
};
const results = [];
for (const url of testArgs.urls)
    results.push(await fetchOne(url));
for (const path of testArgs.paths)
    results.push(Object.assign({ path }, await fetchOne(window.__VESPER__.convertFileSrc(path))));
const image = await new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve([img.naturalWidth, img.naturalHeight]);
    img.onerror = () => resolve(null);
    img.src = window.__VESPER__.convertFileSrc(testArgs.image);
});
const race = [];
if (testArgs.race) {
    await probe("report", { value: "race-start" });
    const done = window.__VESPER__.convertFileSrc(testArgs.raceDone);
    for (let i = 0; ; ++i) {
        const r = await fetchOne(window.__VESPER__.convertFileSrc(testArgs.race));
        race.push(r.status === 200 ? r.body : String(r.status || r.error));
        if (i % 16 === 0 && (await fetchOne(done)).status === 200)
            break;
    }
}
return { results, image, race: [...new Set(race)], raceRequests: race.length };

// The web engine's processes of this window, and whether the page works.
const settings = await invoke("get_settings");
return { processes: await probe("web_processes"), settingsAnswered: typeof settings.cache === "object" };

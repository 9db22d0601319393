// measure-scene-keys-page.mjs: the page's side of scripts/measure-scene-keys.sh. In Chromium
// (puppeteer-core from tests/web), for every scene: the show's page at ?scene=NAME, Start,
// and a while into the scene Page Down or Page Up; the time from the key (the page's keydown)
// to the next scene's start reported by the program (the page's title and address follow it),
// polled every few milliseconds.
// Usage: node scripts/measure-scene-keys-page.mjs SITE_URL
import { createRequire } from "node:module";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, "../tests/web/package.json"));
const puppeteer = require("puppeteer-core");

const [site] = process.argv.slice(2);
const allScenes = ["opening-sweep", "point-helix", "shaded-cube", "starfield-words", "tunnel-warp",
  "tunnel-warp-transposed", "sphere-warp-1", "sphere-warp-2", "starfield-greetings", "rolling-ball", "end-card",
  "end-scroller"];
// SCENES="a b": only those.
const scenes = process.env.SCENES ? process.env.SCENES.split(" ") : allScenes;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const chromium = process.env.CHROMIUM || ["/usr/bin/chromium", "/usr/bin/chromium-browser"].find((p) => fs.existsSync(p));
const args = ["--no-first-run", "--autoplay-policy=no-user-gesture-required", "--window-size=1100,800"];
if (process.getuid?.() === 0) args.push("--no-sandbox");
const browser = await puppeteer.launch({ executablePath: chromium, headless: false, args,
  userDataDir: fs.mkdtempSync(path.join(os.tmpdir(), "scene-keys-")) });

// The scene starts of the page's runs so far, on the page's clock (ms).
const startsOf = (page) => page.evaluate(() => {
  const r = window.mode13Run;
  return r ? r.scenes.map((s) => ({ name: s.name, at: r.started + s.at })) : [];
});

async function waitFor(page, test, ms) {
  const until = Date.now() + ms;
  for (;;) {
    const starts = await startsOf(page);
    const found = test(starts);
    if (found) return found;
    if (Date.now() > until) return null;
    await sleep(5);
  }
}

console.log("scene".padEnd(24) + " " + "key".padEnd(10) + " ms");
for (const scene of scenes) {
  for (const key of ["PageDown", "PageUp"]) {
    if (scene === "end-scroller" && key === "PageDown") continue;
    // The opening's Page Down at five moments of its one-second steps, the other keys once.
    for (const moment of scene === "opening-sweep" && key === "PageDown" ? [0, 200, 400, 600, 800] : [null]) {
    const page = await browser.newPage();
    await page.setViewport({ width: 1024, height: 700 });
    await page.goto(`${site}/index.html?device=sb&port=220&scene=${scene}`);
    await page.evaluate(() => document.addEventListener("keydown", () => { window.keyAt = performance.now(); }, true));
    await page.waitForSelector("#start:not([disabled])", { timeout: 30000 }).catch(() => {});
    await page.click("#start");
    let result = "did not start";
    if (await waitFor(page, (s) => s.find((e) => e.name === scene), 30000)) {
      // Well into the opening's one-second steps, in the closing card's pause, elsewhere a few
      // seconds in.
      await sleep(scene === "opening-sweep" ? 5900 + (moment || 0) : scene === "end-card" ? 4000 : 3000);
      await page.keyboard.press(key);
      const keyAt = await page.evaluate(() => window.keyAt);
      const landed = await waitFor(page, (s) => s.find((e) => e.at > keyAt), 10000);
      result = landed ? String(Math.round(landed.at - keyAt)) + " (" + landed.name + ")" : "no scene in 10 s";
    }
    const name = moment === null ? scene : scene + " +" + (moment / 1000).toFixed(1);
    console.log(name.padEnd(24) + " " + (key === "PageDown" ? "Page Down" : "Page Up").padEnd(10) + " " + result);
    await page.close();
    }
  }
}
await browser.close();

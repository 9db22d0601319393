// measure_av.mjs: the live show in Chromium on the X screen and the audio server, for
// scripts/measure-av.sh --web: opens the page with the dialog answered by its address, starts
// it, prints where the picture's centre is on the screen ("centre X Y") and keeps the show
// running until the script ends it.
// Usage: node measure_av.mjs SITE_URL sb|gus [page]   (page: the machine on the page's thread)
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import puppeteer from "puppeteer-core";

const [site, card, thread] = process.argv.slice(2);
const args = ["--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run",
  "--autoplay-policy=no-user-gesture-required", "--window-position=0,0", "--window-size=1100,900"];
if (process.getuid?.() === 0) args.push("--no-sandbox");
const browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM || "/usr/bin/chromium", headless: false, args,
  defaultViewport: null, userDataDir: fs.mkdtempSync(path.join(os.tmpdir(), "mode13-av-")) });
const page = (await browser.pages())[0] || await browser.newPage();
await page.goto(`${site}/index.html?device=${card}&port=220${thread ? "&thread=" + thread : ""}`);
await page.click("#start");
await page.waitForFunction(() => window.mode13Run, { timeout: 30000 });
const centre = await page.evaluate(() => {
  const r = document.getElementById("screen").getBoundingClientRect();
  return [Math.round(window.screenX + r.x + r.width / 2), Math.round(window.screenY + (window.outerHeight - window.innerHeight) + r.y + r.height / 2)];
});
console.log(`centre ${centre[0]} ${centre[1]}`);
// Until the script ends it (or the show ends), the page's account of its sound every second:
// the lead, the context's delay as it says, the picture's delay, the frames played and late.
for (;;) {
  await new Promise((r) => setTimeout(r, 1000));
  const state = await page.evaluate(() => {
    const p = mode13Page, s = p.sound.stats || {};
    const c = p.sound.ctx || {};
    return { exit: window.mode13Run.exitCode, lead: p.lead * 1000, delay: (p.soundDelay || 0) * 1000,
      base: (c.baseLatency || 0) * 1000, output: (c.outputLatency || 0) * 1000,
      picture: p.pictureDelay || 0, played: s.played || 0, late: s.late || 0, lateAt: s.lateAt || [], path: p.path.text };
  });
  console.log(`sound in the page: ${state.lead.toFixed(1)} ms made ahead, ${state.delay.toFixed(1)} ms in the context ` +
    `(as it says; its base latency ${state.base.toFixed(1)} ms, output latency ${state.output.toFixed(1)} ms), the picture ${state.picture.toFixed(1)} ms to the screen, ` +
    `${(state.lead + state.delay).toFixed(1)} ms from the machine to the loudspeaker; ` +
    `${Math.round(state.played)} frames played, ${Math.round(state.late)} too late` +
    (state.late ? ` (at ${state.lateAt.join(", ")} s of machine time)` : "") + `; ${state.path}`);
  if (state.exit !== null) break;
}
await browser.close();

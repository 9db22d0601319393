// measure_cpu.mjs: the CPU of the live show in Chromium, scene by scene (the page reports
// its scenes): user + system time of all of Chromium's processes, and of the X server, over
// wall time, as a share of one core. Run by scripts/measure-live-cpu.sh --web.
// With a module, the player's page instead: the module played 30 s on the card, its views shown.
// With "floor" for the card, what the browser itself costs here for what the show's page needs
// of it, 20 s each: a page with a silent AudioWorklet, one with a canvas of the show's picture
// (320 x 200, drawn anew at each of the display's frames, scaled to the show's 4:3 rectangle),
// and one with both ("floor both: N%" is the figure the show's page is measured against).
// Usage: node measure_cpu.mjs SITE_URL sb|gus|floor [XVFB_PID [MODULE]]
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import puppeteer from "puppeteer-core";

const [site, card, xvfb, playerModule] = process.argv.slice(2);
const hz = 100;   // Linux's USER_HZ
const args = ["--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run",
  "--autoplay-policy=no-user-gesture-required", "--window-size=1100,800"];
if (process.getuid?.() === 0) args.push("--no-sandbox");
const browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM || "/usr/bin/chromium", headless: false, args,
  userDataDir: fs.mkdtempSync(path.join(os.tmpdir(), "mode13-cpu-")) });
const root = browser.process().pid;

function ticks(pid) {
  try {
    const f = fs.readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
    return Number(f[11]) + Number(f[12]);
  } catch { return 0; }
}
function family() {   // Chromium's processes: the browser and everything under it
  const parent = new Map();
  for (const d of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(d)) continue;
    try { parent.set(Number(d), Number(fs.readFileSync(`/proc/${d}/stat`, "utf8").split(") ")[1].split(" ")[1])); } catch {}
  }
  const mine = (p) => { for (let q = p; q > 1; q = parent.get(q)) if (q === root) return true; return false; };
  return [...parent.keys()].filter(mine);
}
// Ticks of processes that end are lost: sum each process's highest reading.
const highest = new Map();
function chromiumTicks() {
  for (const p of family()) highest.set(p, Math.max(highest.get(p) || 0, ticks(p)));
  let s = 0;
  for (const v of highest.values()) s += v;
  return s;
}

const page = await browser.newPage();
await page.setViewport({ width: 1024, height: 700 });
if (card === "floor") {
  page.on("pageerror", (e) => console.error("floor: " + e.message));
  page.on("console", (m) => { if (m.type() === "error") console.error("floor: " + m.text()); });
  // The floor's page, served at the site's address (a secure context, as the show's).
  await page.setRequestInterception(true);
  page.on("request", (r) => (new URL(r.url()).pathname.endsWith("/floor.html") ?
    r.respond({ contentType: "text/html", body: fs.readFileSync(new URL("floor.html", import.meta.url), "utf8") }) : r.continue()));
  const shares = [];
  for (const what of ["worklet", "canvas", "both"]) {
    await page.goto(`${site}/floor.html?${what}`);
    await page.waitForFunction(() => window.floorReady, { timeout: 30000 });
    await new Promise((r) => setTimeout(r, 3000));
    const a = { t: Date.now(), c: chromiumTicks(), x: xvfb ? ticks(Number(xvfb)) : 0 };
    await new Promise((r) => setTimeout(r, 20000));
    const b = { t: Date.now(), c: chromiumTicks(), x: xvfb ? ticks(Number(xvfb)) : 0 };
    const frames = await page.evaluate(() => window.floorFrames);
    const share = (key) => ((100 * (b[key] - a[key])) / hz / ((b.t - a.t) / 1000)).toFixed(1) + "%";
    shares.push(`floor ${what}: ${share("c")} (Xvfb ${share("x")}, ${frames} canvas frames)`);
    await page.goto("about:blank");
  }
  await browser.close();
  console.log(shares.join("\n"));
  process.exit(0);
}
if (playerModule) {
  await page.goto(`${site}/player.html`);
  await (await page.waitForSelector("#file")).uploadFile(playerModule);
  await page.select("#device", card);
  await page.waitForFunction(() => !document.getElementById("play").disabled, { timeout: 30000 });
  await page.click("#play");
  await page.waitForFunction(() => window.mode13Player.state() === "playing", { timeout: 30000 });
  await new Promise((r) => setTimeout(r, 2000));
  const a = { t: Date.now(), c: chromiumTicks(), x: xvfb ? ticks(Number(xvfb)) : 0 };
  await new Promise((r) => setTimeout(r, 30000));
  const b = { t: Date.now(), c: chromiumTicks(), x: xvfb ? ticks(Number(xvfb)) : 0 };
  const drawn = await page.evaluate(() => window.mode13Player.drawn);
  await browser.close();
  const share = (key) => ((100 * (b[key] - a[key])) / hz / ((b.t - a.t) / 1000)).toFixed(1) + "%";
  console.log(`The player page in Chromium (${path.basename(playerModule)} on ${card}, views drawn ${drawn} times),`);
  console.log(`CPU as a share of one core over 30 s: Chromium ${share("c")}, Xvfb ${share("x")}`);
  process.exit(0);
}
await page.goto(`${site}/index.html?device=${card}&port=220`);
await page.click("#start");
await page.waitForFunction(() => window.mode13Run, { timeout: 30000 });
const samples = [];
const t0 = Date.now();
let scenes = [];
for (;;) {
  const state = await page.evaluate(() => ({ scenes: window.mode13Run.scenes.map((s) => s.name), exit: window.mode13Run.exitCode }));
  scenes = state.scenes;
  samples.push({ t: (Date.now() - t0) / 1000, c: chromiumTicks(), x: xvfb ? ticks(Number(xvfb)) : 0, scene: scenes[scenes.length - 1] || "dialog" });
  const scrollerAt = samples.find((s) => s.scene === "end-scroller");
  if (state.exit !== null || (scrollerAt && samples[samples.length - 1].t > scrollerAt.t + 10)) break;
  await new Promise((r) => setTimeout(r, 250));
}
await browser.close();
const rows = [];
const share = (a, b, key) => (b.t > a.t ? ((100 * (b[key] - a[key])) / hz / (b.t - a.t)).toFixed(1) + "%" : "-");
for (const name of [...new Set(samples.map((s) => s.scene))]) {
  const first = samples.findIndex((s) => s.scene === name);
  let last = first;
  while (last + 1 < samples.length && samples[last + 1].scene === name) last++;
  const next = samples[Math.min(last + 1, samples.length - 1)];
  rows.push([name, share(samples[first], next, "c"), share(samples[first], next, "x")]);
}
rows.push(["whole show", share(samples[0], samples[samples.length - 1], "c"), share(samples[0], samples[samples.length - 1], "x")]);
console.log(`The web page in Chromium (?device=${card}), CPU as a share of one core:`);
console.log("| scene | Chromium | Xvfb |\n|---|---|---|");
for (const r of rows) console.log(`| ${r.join(" | ")} |`);

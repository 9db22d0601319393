// pages_test.mjs: the two web pages in a real Chromium, driven by puppeteer-core.
//
//   1. Same frames, same sound: the show's page in its virtual-time mode, on both cards,
//      gives the hashes mode13-capture gives for the same answers and keys: the frames at
//      every scene's start and every flash, the sound, the number of frames.
//   2. The live show: Start, the dialog answered with keys, screenshots in the opening
//      sweep and the helix that must show those scenes, a key in the helix ends it, the end
//      of the show is said on the page and it runs again; the second run (Gravis) to the
//      tunnel warp, with a screenshot of it and the worklet's sample rate measured.
//      Without Web Audio the show runs silent with its timing and the page says so.
//   3. The module player: a module of the collection plays (the status line moves, samples
//      come at the card's rate), a refused file shows the command line's reason, a truncated
//      module's run-time error leaves the page working, and "Save WAV" gives the bytes of
//      mode13-modplay --wav.
// No page may log an error to the console.
//
// Usage (scripts/web-check.sh runs it under Xvfb): node pages_test.mjs SITE_URL BIN_DIR MODS_DIR OUT_DIR
// (MODS_DIR "none": the player is tried on the show's own modules, and a truncated copy of one.)
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import puppeteer from "puppeteer-core";
import { capture } from "./capture_run.mjs";
import { heard, kLateShare } from "./heard.mjs";
import { classify as nearest, gridInPage, kDark, pictureFrames, referencesOf, shownText } from "./screens.mjs";
import { findChromium } from "./local.mjs";

const [site, bin, mods, out] = process.argv.slice(2);
if (!out) {
  console.error("usage: node pages_test.mjs SITE_URL BIN_DIR MODS_DIR OUT_DIR");
  process.exit(2);
}
fs.mkdirSync(out, { recursive: true });

let failures = 0;
const figures = {};
function check(ok, what) {
  console.log((ok ? "web-check: ok: " : "web-check: FAIL: ") + what);
  if (!ok) failures++;
  return ok;
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// `condition`'s first truthy value, asked every tenth of a second for up to `seconds` (null then).
async function until(condition, seconds) {
  const deadline = Date.now() + seconds * 1000;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > deadline) return null;
    await sleep(100);
  }
}


const args = ["--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run",
  "--autoplay-policy=no-user-gesture-required", "--window-size=1100,800"];
if (process.getuid?.() === 0) args.push("--no-sandbox");   // Chromium will not start as root without it
const browser = await puppeteer.launch({ executablePath: findChromium(), headless: false, args,
  userDataDir: fs.mkdtempSync(path.join(out, "profile-")) });

const consoleErrors = [];
async function newPage(name) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1024, height: 700 });
  page.on("console", (m) => { if (m.type() === "error") consoleErrors.push(name + ": " + m.text()); });
  page.on("pageerror", (e) => consoleErrors.push(name + ": " + e.message));
  return page;
}

// ---- 1. Same frames, same sound ----------------------------------------------------------


const references = {};   // device -> [{frame, scene, grid, mean}]
async function sameFramesSameSound(device) {
  const run = capture(bin, out, device);
  const starts = run.events.filter((e) => e.event === "scene-start");
  const flashes = run.events.filter((e) => e.event === "flash");
  const wanted = new Set([0, 1]);
  for (const s of starts) [s.frame, s.frame + 5, s.frame + 60].forEach((n) => wanted.add(n));
  for (const f of flashes) [f.frame, f.frame + 1, f.frame + 2].forEach((n) => wanted.add(n));
  const frameCount = run.digest.frameCount;
  const frames = [...wanted].filter((n) => n < frameCount).sort((a, b) => a - b);
  const pictures = pictureFrames(frameCount);
  const page = await newPage(`show (test, ${device})`);
  const url = `${site}/index.html?test&device=${device}&port=220&keys=${run.keys.join(",")}` +
              `&frames=${frames.join(",")}&pictures=${pictures.join(",")}`;
  await page.goto(url);
  await page.waitForFunction(() => window.mode13Result, { timeout: 600000, polling: 250 });
  const result = await page.evaluate(() => window.mode13Result);
  await page.close();
  const differing = frames.filter((n) => result.frames[n] !== run.digest.frames[n]);
  check(differing.length === 0, `${device}: the page's ${frames.length} frames (each scene's start, ${flashes.length} flashes) ` +
        `hash as the capture's` + (differing.length ? `; differ: ${differing.slice(0, 10).join(", ")}` : ""));
  check(result.frameCount === frameCount, `${device}: ${result.frameCount} frames in all (capture: ${frameCount})`);
  check(result.sound === run.digest.sound && result.soundFrames === run.digest.soundFrames,
        `${device}: the sound hashes as the capture's (${result.soundFrames} frames, ${result.sound})`);
  check(result.exitCode === 0, `${device}: the show ends with exit code 0 (${result.exitCode})`);
  figures[`virtual-time ${device}`] = `${result.machineSeconds.toFixed(1)} s of show in ${result.wallSeconds.toFixed(2)} s ` +
    `(${(result.machineSeconds / result.wallSeconds).toFixed(0)}x real time)`;
  references[device] = referencesOf(result.pictures, run.events);
  check(references[device].length === pictures.length, `${device}: ${references[device].length} pictures for the screenshots' checks`);
}

// ---- the screenshots' check ----------------------------------------------------------------

const classify = (grid, device) => nearest(grid, references[device]);

function checkClassifier(device) {
  const black = new Array(32 * 20 * 3).fill(0);
  check(classify(black, device).scene === "black", `${device}: a black picture passes for no scene`);
  const helix = references[device].find((r) => r.scene === "point-helix" && r.mean >= kDark);
  const sweep = references[device].find((r) => r.scene === "opening-sweep" && r.mean >= kDark);
  check(classify(helix.grid, device).scene === "point-helix" && classify(sweep.grid, device).scene === "opening-sweep",
        `${device}: a picture of the helix passes for the helix only, one of the sweep for the sweep only`);
}

// The page's screen as a screenshot (saved), reduced to cells over the picture's rectangle.
async function screenshotShows(page, scene, device, name) {
  const file = path.join(out, name + ".png");
  // Pictures made after now, and drawn: a scene that computes its tables first holds the
  // page's thread, and its clock then jumps ahead of the last picture on the canvas.
  const shown = await page.evaluate(() => window.mode13Page.pictures);
  await page.waitForFunction((n) => window.mode13Page.pictures >= n + 10, { timeout: 15000 }, shown);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const png = await page.screenshot({ encoding: "base64" });
  fs.writeFileSync(file, Buffer.from(png, "base64"));
  if (!references[device]) return true;   // (a part run alone has no copies to match it with)
  const seen = classify(await page.evaluate(gridInPage, png), device);
  return check(seen.scene === scene, shownText(name, scene, seen));
}

// ---- 2. The live show ----------------------------------------------------------------------

const runState = (page) => page.evaluate(() => ({
  scenes: window.mode13Run.scenes.map((s) => s.name), exitCode: window.mode13Run.exitCode,
  clock: window.mode13Page.clockValue, firstPicture: window.mode13Run.firstPicture,
  stats: window.mode13Page.sound.stats, kind: window.mode13Page.sound.kind, why: window.mode13Page.sound.why }));

// Whether the text over the picture is `text` within `seconds` (a message shown for a moment).
// ("": the text is gone.)
const overlayShows = (page, text, seconds = 10) => page.waitForFunction((t) => {
  const e = document.getElementById("overlay");
  return t === "" ? !e.classList.contains("on") : e.classList.contains("on") && e.textContent === t;
}, { timeout: seconds * 1000, polling: 50 }, text).then(() => true, () => false);

async function waitFor(page, what, predicate, seconds) {
  const until = Date.now() + seconds * 1000;
  for (;;) {
    const state = await runState(page);
    if (predicate(state)) return state;
    if (Date.now() > until) {
      check(false, `${what} (waited ${seconds} s; scenes ${state.scenes.join(", ")}, machine time ${state.clock.toFixed(1)} s)`);
      return null;
    }
    await sleep(100);
  }
}

async function answerDialog(page, cardKey, portKey) {
  await page.waitForFunction(() => window.mode13Page.pictures > 0, { timeout: 30000 });
  // The second question shows (a new picture) before its key.
  const shown = await page.evaluate(() => window.mode13Page.pictures);
  await page.keyboard.press(cardKey);
  await page.waitForFunction((n) => window.mode13Page.pictures > n, { timeout: 10000 }, shown).catch(() => {});
  await page.keyboard.press(portKey);
}

async function liveShow() {
  const page = await newPage("show");
  await page.goto(`${site}/index.html`);
  const started = Date.now();
  await page.click("#start");
  await page.waitForFunction(() => window.mode13Run && window.mode13Run.firstPicture !== null, { timeout: 30000 });
  const first = (await runState(page)).firstPicture;
  figures["Start to the first picture"] = `${Math.round(first)} ms (page load to Start not counted; ${Date.now() - started} ms seen by the test)`;
  await page.screenshot({ path: path.join(out, "dialog.png") });
  const sound = await runState(page);
  check(sound.kind === "AudioWorklet" && sound.why === "", `the sound plays through an AudioWorklet (${sound.kind}${sound.why ? ": " + sound.why : ""})`);
  const latency = await page.evaluate(() => { const c = window.mode13Page.sound.ctx;
    return { lead: window.mode13Page.lead, base: c.baseLatency || 0, output: c.outputLatency || 0, rate: c.sampleRate }; });
  figures["sound made to heard"] = `${((latency.lead + latency.base + latency.output) * 1000).toFixed(1)} ms ` +
    `(made ${latency.lead * 1000} ms ahead, the context's base latency ${(latency.base * 1000).toFixed(1)} ms and output ` +
    `latency ${(latency.output * 1000).toFixed(1)} ms, at ${latency.rate} Hz)`;
  await answerDialog(page, "1", "2");   // Sound Blaster at 220h

  // The opening sweep, three seconds into its sixteen: a page held up for a while by a busy
  // machine still shows the sweep when the screenshot comes.
  const sweep = await waitFor(page, "the opening sweep starts", (s) => s.scenes.includes("opening-sweep"), 20);
  if (sweep) {
    const at = sweep.clock;
    if (await waitFor(page, "three seconds of the sweep pass", (s) => s.clock > at + 3, 20))
      await screenshotShows(page, "opening-sweep", "sb", "opening-sweep");
  }
  // The helix, four seconds in; then a key ends it.
  const helix = await waitFor(page, "the helix starts", (s) => s.scenes.includes("point-helix"), 30);
  if (helix) {
    const at = helix.clock;
    await waitFor(page, "four seconds of the helix pass", (s) => s.clock > at + 4, 10);
    await screenshotShows(page, "point-helix", "sb", "point-helix");
    const keyAt = (await runState(page)).clock;
    await page.keyboard.press("Space");
    const after = await waitFor(page, "a key in the helix ends it", (s) => s.scenes.includes("shaded-cube"), 5);
    if (after) check(after.clock - keyAt < 1, `a key in the helix ends it at once (${(after.clock - keyAt).toFixed(2)} s)`);
  }
  // The helix's key, never taken, ends every later scene at once, the scroller too (which
  // fades out): the show ends.
  if (await waitFor(page, "the end scroller starts", (s) => s.scenes.includes("end-scroller"), 30)) {
    const end = await waitFor(page, "the show ends", (s) => s.exitCode !== null, 10);
    if (end) check(end.exitCode === 0, `the show ends with exit code 0 (${end.exitCode})`);
    const said = await page.evaluate(() => document.getElementById("end").classList.contains("on") &&
                                          document.getElementById("endText").textContent);
    check(said === "The show has ended.", `the page says the show has ended (${said})`);
  }

  // Again, on the Gravis card at 210h, to the tunnel warp.
  await page.click("#again");
  await answerDialog(page, "2", "1");
  const cube = await waitFor(page, "the music starts with the cube", (s) => s.scenes.includes("shaded-cube"), 45);
  // Listened to for five seconds of the audio clock, from a second into the cube.
  const a = cube && await waitFor(page, "a second of the cube passes", (s) => s.clock > cube.clock + 1, 10);
  const b = a && await waitFor(page, "five seconds of the cube's sound pass", (s) => s.stats.time > a.stats.time + 5, 15);
  if (b) {
    const rate = (b.stats.played - a.stats.played) / (b.stats.time - a.stats.time);
    figures["worklet rate (Gravis)"] = `${rate.toFixed(0)} card frames a second`;
    check(Math.abs(rate - 44100) < 44100 * 0.05, `the worklet plays the Gravis card's 44100 frames a second (${rate.toFixed(0)})`);
    // A block comes late when the page's thread is held up past the sound's lead: a gap.
    const gravis = heard(a.stats, b.stats);
    figures["sound heard (show, Gravis)"] = gravis.text;
    check(gravis.ok, `no more than ${kLateShare * 100}% of the show's sound came too late to be played (${gravis.text})`);
  }
  const warp = await waitFor(page, "the tunnel warp starts", (s) => s.scenes.includes("tunnel-warp"), 70);
  if (warp) {
    await waitFor(page, "two seconds of the warp pass", (s) => s.clock > warp.clock + 2, 10);
    await screenshotShows(page, "tunnel-warp", "gus", "tunnel-warp");
  }
  await page.close();
}

// A browser without Web Audio: the show runs silent with its timing, and the page says so.
async function silentShow() {
  const page = await newPage("show (no Web Audio)");
  await page.evaluateOnNewDocument(() => {
    delete window.AudioContext;
    delete window.webkitAudioContext;
  });
  await page.goto(`${site}/index.html?device=sb&port=220`);
  await page.click("#start");
  await page.waitForFunction(() => window.mode13Run && window.mode13Run.scenes.length > 0, { timeout: 30000 });
  const said = await page.evaluate(() => document.getElementById("soundState").textContent);
  check(/^No sound: .*runs silent/.test(said), `without Web Audio the page says so ("${said}")`);
  const a = await runState(page);
  await sleep(2000);
  const b = await runState(page);
  check(b.clock - a.clock > 1.8 && b.clock - a.clock < 2.3,
        `and machine time keeps the page's clock (${(b.clock - a.clock).toFixed(2)} s in 2 s)`);
  await page.close();
}

// The window's own keys in the page, a deep link and a refused one, and the page on a phone:
// the dialog answered by taps, a tap that ends a scene, the control bar.
async function hostKeysTouchAndLinks() {
  const start = async (page, tap) => {
    await (tap ? page.tap("#start") : page.click("#start"));
    await page.waitForFunction(() => window.mode13Run, { timeout: 30000 });
  };
  let page = await newPage("show (host keys)");
  await page.goto(`${site}/index.html?device=sb&port=220&scene=tunnel-warp`);
  await start(page);
  const landed = await waitFor(page, "the deep link's scene starts", (s) => s.scenes.length > 0, 60);
  if (landed) {
    check(landed.scenes[0] === "tunnel-warp" && (await page.title()) === "mode13: tunnel-warp",
          `?scene=tunnel-warp starts there, and the title names it ("${landed.scenes[0]}", "${await page.title()}")`);
    const overlay = () => page.$eval("#overlay", (e) => (e.classList.contains("on") ? e.textContent : ""));
    // Each key's message over the picture, waited for (a key goes to the program at its next turn).
    const keyShows = async (key, text, what) => {
      await page.keyboard.press(key);
      const shown = await overlayShows(page, text, 5);
      return check(shown, `${what} ("${(await overlay()).split("\n")[0]}")`);
    };
    check(await overlayShows(page, "Scene: tunnel-warp"), `the scene the link runs ahead to is named for a moment ("${await overlay()}")`);
    await page.keyboard.press("F1");
    const help = await page.waitForFunction(() => document.getElementById("overlay").textContent.startsWith("mode13 - keys"),
                                            { timeout: 5000, polling: 50 }).then(() => true, () => false);
    check(help, `F1 shows the keys over the picture ("${(await overlay()).split("\n")[0]}")`);
    await keyShows("F1", "", "F1 again hides them");
    await keyShows("Pause", "PAUSED (Pause goes on)", `Pause says "PAUSED" over the picture`);
    const suspended = await page.waitForFunction(() => window.mode13Page.sound.ctx.state === "suspended", { timeout: 5000 })
      .then(() => true, () => false);
    // Machine time standing still can only be seen over a while.
    const a = await runState(page);
    await sleep(500);
    const b = await runState(page);
    check(suspended && a.clock === b.clock,
          `Pause stops machine time and the sound (${a.clock.toFixed(2)} s, then ${b.clock.toFixed(2)} s; the sound ${suspended ? "" : "not "}suspended)`);
    await page.keyboard.press("Pause");
    const c = await waitFor(page, "Pause again goes on", (s) => s.clock > b.clock + 0.5, 10);
    if (c) check((await overlay()) === "", `Pause again goes on, and the message goes (${c.clock.toFixed(2)} s)`);
    await keyShows("F9", "Flash-safe mode: at most 3 flashes a second", "F9 turns the flash-safe mode on");
    await keyShows("F9", "Flash-safe mode off", "F9 again turns it off");
    await keyShows("F7", "Volume 90%", "F7 turns the volume down");
    const gain = () => page.evaluate(() => window.mode13Page.sound.gain.gain.value);
    check(Math.abs((await gain()) - 0.9) < 1e-6, `and the sound is played at 90% (gain ${(await gain()).toFixed(2)})`);
    await keyShows("F8", "Volume 100%", "F8 turns it up again");
    // F8 at 100% keeps 100%: the program's next volume report (the text over the picture is
    // the same before and after) says so.
    const volumes = () => page.evaluate(() => window.mode13Page.volumesSaid || []);
    await page.evaluate(() => {
      // Every report reaches the page's onReport, from the Worker or from the page's thread.
      const p = window.mode13Page, onReport = p.onReport;
      p.volumesSaid = [];
      p.onReport = (kind, text) => { if (kind === "volume") p.volumesSaid.push(text); onReport.call(p, kind, text); };
    });
    await page.keyboard.press("F8");
    const said = await until(async () => { const v = await volumes(); return v.length > 0 && v; }, 5);
    check(said && said[0] === "100" && (await overlay()) === "Volume 100%" && Math.abs((await gain()) - 1) < 1e-6,
          `F8 at 100% keeps 100%, and the sound is played at 100% (${said ? said[0] : "no report"}, gain ${(await gain()).toFixed(2)})`);
    // F12: the two PNG files the window writes, as downloads: the picture pixel for pixel,
    // and at 1600 x 1200.
    const downloads = fs.mkdtempSync(path.join(out, "downloads-"));
    const cdp = await page.target().createCDPSession();
    await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
    await page.keyboard.press("F12");
    const pngs = await until(() => {
      const files = fs.readdirSync(downloads).filter((f) => f.endsWith(".png"));
      return files.length === 2 && files;
    }, 10);
    const size = (f) => { const d = fs.readFileSync(path.join(downloads, f)); return [d.readUInt32BE(16), d.readUInt32BE(20)]; };
    const picture = await page.evaluate(() => [window.mode13Page.image.width, window.mode13Page.image.height]);
    const exact = (pngs || []).find((f) => /^mode13-[0-9-]+\.png$/.test(f)), big = (pngs || []).find((f) => f.endsWith("-4x3.png"));
    check(exact && big && size(exact).join() === picture.join() && size(big).join() === "1600,1200",
          `F12 downloads the two screenshots the window writes (${(pngs || []).map((f) => f + " " + size(f).join(" x ")).join(", ")}; ` +
          `the picture ${picture.join(" x ")})`);
    // Alt+Enter and F11: full screen and back.
    const full = () => page.waitForFunction((on) => !!document.fullscreenElement === on, { timeout: 5000 }, true).then(() => true, () => false);
    await page.keyboard.down("Alt");
    await page.keyboard.press("Enter");
    await page.keyboard.up("Alt");
    const went = await full();
    await page.keyboard.press("F11");
    const left = await page.waitForFunction(() => !document.fullscreenElement, { timeout: 5000 }).then(() => true, () => false);
    check(went && left, `Alt+Enter goes full screen, F11 comes back (${went}, ${left})`);
    await page.keyboard.press("PageDown");
    const next = await waitFor(page, "Page Down runs ahead to the next scene", (s) => s.scenes.length > 1, 10);
    if (next) check(next.scenes[1] === "tunnel-warp-transposed" && next.exitCode === null,
                    `Page Down goes to the next scene, and the show goes on (${next.scenes.join(", ")})`);
    check(await overlayShows(page, "Scene: tunnel-warp-transposed"), `and names it for a moment ("${await overlay()}")`);
    check((await page.evaluate(() => location.search)).includes("scene=tunnel-warp-transposed"),
          `the address follows the scene, to be shared (${await page.evaluate(() => location.search)})`);
    await page.keyboard.press("PageUp");
    await page.waitForFunction(() => window.mode13Run.scenes.length === 1 && window.mode13Run.exitCode === null,
                               { timeout: 30000 }).catch(() => {});
    const back = await runState(page);
    check(back.scenes[0] === "tunnel-warp", `Page Up starts the scene before from power-on (${back.scenes.join(", ")})`);
    check(await overlayShows(page, "Scene: tunnel-warp"), `and names it for a moment ("${await overlay()}")`);
  }
  await page.goto(`${site}/index.html?device=sb&port=220&scene=nowhere`);
  await start(page);
  const refused = await waitFor(page, "a bad scene name ends the run", (s) => s.exitCode !== null, 30);
  const said = await page.$eval("#errorText", (e) => e.textContent);
  if (refused) check(refused.exitCode === 2 && said.includes('no scene is named "nowhere"') && said.includes("end-scroller"),
                     `?scene=nowhere is refused with the list of names ("${said.slice(0, 70)}...")`);
  // The page's messages name the address's parameters, never the command line's options.
  const addressTerms = (text) => !text.includes("--") && !text.includes("mode13 --help");
  check(said.includes("scene= in the address") && addressTerms(said), `and the message names the address's scene= ("${said.slice(0, 50)}...")`);
  await page.goto(`${site}/index.html?device=pc&port=220`);
  await start(page);
  const badDevice = await waitFor(page, "a bad card ends the run", (s) => s.exitCode !== null, 30);
  const saidDevice = await page.$eval("#errorText", (e) => e.textContent);
  if (badDevice) check(badDevice.exitCode === 2 && saidDevice.includes('device= in the address is sb or gus, not "pc"') &&
                       addressTerms(saidDevice), `?device=pc is refused in the address's terms ("${saidDevice}")`);

  // ?scene=NAME without the dialog's answers: the dialog is asked, then the show runs ahead to
  // the scene and names it. Keys pressed before Start never reach the program: only those after.
  await page.goto(`${site}/index.html?scene=shaded-cube`);
  await page.waitForSelector("#start");
  for (const key of ["2", "1", "Space"]) await page.keyboard.press(key);
  await start(page);
  await page.waitForFunction(() => window.mode13Page.pictures > 0 || window.mode13Run.exitCode !== null, { timeout: 30000 });
  const dialog = await runState(page);
  const asksDialog = check(dialog.exitCode === null && dialog.scenes.length === 0,
                           `?scene=shaded-cube alone asks the dialog (${dialog.exitCode === null ? "running" : "exit code " + dialog.exitCode})`);
  if (asksDialog) await answerDialog(page, "1", "2");
  const cubeLanded = asksDialog && await waitFor(page, "after the dialog the show runs ahead to the cube", (s) => s.scenes.length > 0, 60);
  if (cubeLanded) {
    const search = await page.evaluate(() => location.search);
    check(cubeLanded.scenes[0] === "shaded-cube" && search.includes("device=sb&port=220"),
          `after the dialog the show runs ahead to the scene, with the keys typed after Start (${cubeLanded.scenes.join(", ")}; ${search})`);
    check(await overlayShows(page, "Scene: shaded-cube"), `and names it for a moment ("${await page.$eval("#overlay", (e) => e.textContent)}")`);
  }
  await page.close();

  // A system set to reduce motion: the flash-safe box starts ticked.
  page = await newPage("show (reduced motion)");
  await page.emulateMediaFeatures([{ name: "prefers-reduced-motion", value: "reduce" }]);
  await page.goto(`${site}/index.html`);
  check(await page.$eval("#safe", (b) => b.checked), "where the user prefers reduced motion, the flash-safe box starts ticked");
  await page.close();

  // A phone: portrait, touch only.
  page = await newPage("show (touch)");
  await page.emulate({ viewport: { width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true },
                       userAgent: "Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 Mobile" });
  await page.goto(`${site}/index.html`);
  await start(page, true);
  const asked = await page.waitForFunction(() => document.getElementById("answers").classList.contains("on"), { timeout: 20000 })
    .then(() => true, () => false);
  const size = await page.$eval("#deviceAnswers button", (b) => [b.offsetWidth, b.offsetHeight]);
  check(asked && size[1] >= 44, `on a touch screen the dialog's choices are buttons a finger can hit (${size.join(" x ")} px)`);
  await page.waitForFunction(() => window.mode13Page.pictures > 0, { timeout: 30000 });
  await page.tap("#deviceAnswers button[data-key='30']");
  await page.waitForSelector("#portAnswers:not([hidden])", { timeout: 5000 });
  await page.tap("#portAnswers button[data-key='31']");
  const tapped = await waitFor(page, "the taps answer the dialog", (s) => s.scenes.includes("opening-sweep"), 20);
  if (tapped) check((await page.evaluate(() => location.search)).includes("device=sb&port=220"),
                    "the taps answer as the keys do: the Sound Blaster at 220h");
  await page.close();
  page = await newPage("show (touch, a scene)");
  await page.emulate({ viewport: { width: 844, height: 390, deviceScaleFactor: 2, isMobile: true, hasTouch: true },
                       userAgent: "Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 Mobile" });
  await page.goto(`${site}/index.html?device=gus&port=220&scene=point-helix`);
  await start(page, true);
  const helixAt = await waitFor(page, "the helix starts", (s) => s.scenes.includes("point-helix"), 60);
  if (helixAt && await waitFor(page, "the helix runs", (s) => s.clock > helixAt.clock + 0.5, 10)) {
    await page.tap("#screen");
    const ended = await waitFor(page, "a tap ends the helix", (s) => s.scenes.includes("shaded-cube"), 5);
    const bar = await page.$eval("#touchBar", (e) => e.classList.contains("on"));
    check(!!ended && bar, "a tap on the picture ends the scene, and shows the control bar");
    await page.screenshot({ path: path.join(out, "touch-landscape.png") });
    // A slim bar: one row of buttons a finger can hit, all in view, with the keys of the
    // window (the previous scene and the screenshot too), and no second full-screen button.
    const layout = await page.evaluate(() => {
      const bar = document.getElementById("touchBar");
      const buttons = [...bar.querySelectorAll("button")];
      return { height: bar.offsetHeight, rows: new Set(buttons.map((b) => b.offsetTop)).size, fits: bar.scrollWidth <= bar.clientWidth,
               shortest: Math.min(...buttons.map((b) => b.offsetHeight)), names: buttons.map((b) => b.textContent),
               faint: document.getElementById("full").offsetParent !== null };
    });
    check(layout.rows === 1 && layout.fits && layout.height <= 60 && layout.shortest >= 36 && !layout.faint &&
          ["Previous scene", "Next scene", "Screenshot", "Full screen"].every((n) => layout.names.includes(n)),
          `in landscape the bar is one row, ${layout.height} px of 390, its buttons ${layout.shortest} px high, all in view ` +
          `(${layout.names.join(", ")}; ${layout.faint ? "a" : "no"} second full-screen button)`);
    await page.tap("#touchBar button[data-key='69']");
    const shots = await page.waitForFunction(() => (window.mode13Page.screenshots || []).length === 2, { timeout: 5000 })
      .then(() => true, () => false);
    check(shots, "the bar's Screenshot takes the two screenshots");
    const tappedAt = Date.now();
    await page.tap("#touchBar button[data-key='72']");
    const paused = await page.waitForFunction(() => window.mode13Page.paused, { timeout: 5000 }).then(() => true, () => false);
    check(paused, "the bar's Pause pauses");
    const hidden = await page.waitForFunction(() => !document.getElementById("touchBar").classList.contains("on"), { timeout: 10000 })
      .then(() => true, () => false);
    const shownFor = (Date.now() - tappedAt) / 1000;
    check(hidden && shownFor > 3, `the bar hides after a few seconds (${shownFor.toFixed(1)} s after the last tap)`);
  }
  await page.close();
}

// ---- 3. The module player ------------------------------------------------------------------

function cliReason(file, extra = []) {
  try {
    execFileSync(path.join(bin, "mode13-modplay"), [...extra, "--wav", "/dev/null", file], { stdio: "pipe" });
    return "";
  } catch (e) {
    return String(e.stderr).trim();
  }
}

// The modules the player is tried on: a module of the collection to play, one to render, a
// truncated one; without the collection, the show's own modules and a cut copy of one.
function playerModules() {
  if (mods !== "none")
    return { play: path.join(mods, "xmp-LexstacyTheme.mod"), render: path.join(mods, "micromod-Strange.mod"),
             truncated: path.join(mods, "xmp-fairli.mod") };
  const data = path.join(bin, "data");
  const truncated = path.join(out, "brutal-cut.mod");
  fs.writeFileSync(truncated, fs.readFileSync(path.join(data, "brutal.mod")).subarray(0, 30000));
  return { play: path.join(data, "demomod.mod"), render: path.join(data, "demomod.mod"), truncated };
}

async function player() {
  const modules = playerModules();
  const page = await newPage("player");
  await page.goto(`${site}/player.html`);
  await page.waitForFunction(() => !document.getElementById("play").disabled || window.mode13Player, { timeout: 30000 });
  const input = await page.$("#file");
  const play = async (file, device) => {
    await input.uploadFile(file);
    await page.waitForFunction((name) => document.getElementById("fileName").textContent.startsWith(name),
                               { timeout: 10000 }, path.basename(file));
    await page.select("#device", device);
    await page.waitForFunction(() => !document.getElementById("play").disabled, { timeout: 20000 });
    await page.click("#play");
  };
  const state = () => page.evaluate(() => ({ state: window.mode13Player.state(), status: document.getElementById("status").textContent,
    message: document.getElementById("message").textContent, stats: window.mode13Page.sound.stats }));

  // A module of the collection on the Sound Blaster.
  await play(modules.play, "sb");
  await page.waitForFunction(() => window.mode13Player.state() === "playing", { timeout: 20000 });
  // Listened to for three seconds of the audio clock, from a second and a half in.
  const started = await state();
  const a = await until(async () => { const s = await state(); return s.stats.time > started.stats.time + 1.5 && s; }, 10);
  const b = await until(async () => { const s = await state(); return s.stats.time > a.stats.time + 3 && s; }, 15);
  check(a.status !== b.status && /pos +\d+\/\d+ +pat +\d+ +row +\d+/.test(b.status),
        `the player's status line moves ("${a.status.slice(0, 60)}" ... "${b.status.slice(0, 60)}")`);
  const rate = (b.stats.played - a.stats.played) / (b.stats.time - a.stats.time);
  figures["worklet rate (player, Sound Blaster)"] = `${rate.toFixed(0)} card frames a second`;
  check(Math.abs(rate - 22096) < 22096 * 0.05, `the player's samples come at the Sound Blaster's 22096 a second (${rate.toFixed(0)})`);
  const sb = heard(a.stats, b.stats);
  figures["sound heard (player, Sound Blaster)"] = sb.text;
  check(sb.ok, `no more than ${kLateShare * 100}% of the player's sound came too late to be played (${sb.text})`);
  await page.click("#stop");
  await page.waitForFunction(() => window.mode13Player.state() === "stopped", { timeout: 10000 });

  // Pause: "PAUSED" in the status, the button says Resume. Stop while paused returns to
  // stopped with the status and the scopes cleared, and the next Play plays.
  await play(modules.play, "sb");
  await page.waitForFunction(() => window.mode13Player.state() === "playing" && window.mode13Player.drawn > 5, { timeout: 20000 });
  await page.click("#pause");
  const paused = await page.waitForFunction(() => document.getElementById("status").textContent.includes("PAUSED") &&
                                            document.getElementById("pause").textContent === "Resume", { timeout: 5000 })
    .then(() => true, () => false);
  check(paused, `Pause: "PAUSED" in the status, and the button says Resume ("${(await state()).status.slice(0, 40)}")`);
  await page.click("#stop");
  const stoppedPaused = await page.waitForFunction(() => window.mode13Player.state() === "stopped", { timeout: 10000 })
    .then(() => true, () => false);
  const afterStop = await page.evaluate(() => {
    const c = document.getElementById("scopes");
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let lit = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i + 1] > 80) ++lit;
    return { status: document.getElementById("status").textContent, lit, button: document.getElementById("pause").textContent };
  });
  check(stoppedPaused && afterStop.status === "" && afterStop.lit === 0 && afterStop.button === "Pause",
        `Stop while paused returns the player to stopped, the status and the scopes cleared ("${afterStop.status}", ` +
        `${afterStop.lit} lit pixels, the button "${afterStop.button}")`);
  await play(modules.play, "sb");
  const playsAgain = await page.waitForFunction(() => window.mode13Player.state() === "playing", { timeout: 20000 })
    .then(() => true, () => false);
  check(playsAgain, "after it, Play plays again");
  await page.click("#stop");
  await page.waitForFunction(() => window.mode13Player.state() === "stopped", { timeout: 10000 });

  // A file whose name begins with a space plays as any other.
  const spaced = path.join(out, " spaced.mod");
  fs.copyFileSync(modules.render, spaced);
  await play(spaced, "sb");
  const spacedPlays = await page.waitForFunction(() => window.mode13Player.state() === "playing", { timeout: 20000 })
    .then(() => true, () => false);
  check(spacedPlays, `a file named " spaced.mod" plays (${(await state()).message || "no message"})`);
  await page.click("#stop");
  await page.waitForFunction(() => window.mode13Player.state() === "stopped", { timeout: 10000 });

  // A file that is no module: the command line's reason.
  const bad = path.join(out, "not-a-module.mod");
  fs.writeFileSync(bad, "This is a text file, not a module.\n".repeat(60));
  await play(bad, "sb");
  await page.waitForFunction(() => window.mode13Player.state() === "stopped" && document.getElementById("message").textContent,
                             { timeout: 20000 });
  const refused = (await state()).message;
  const cli = cliReason(bad);
  const reason = (text) => text.slice(text.indexOf("refused:"));
  check(cli.includes("refused:") && reason(refused) === reason(cli),
        `a refused file shows the command line's reason ("${refused}"; mode13-modplay: "${cli}")`);

  // A truncated module: the run-time error is shown and the page plays on.
  await play(modules.truncated, "gus");
  await page.waitForFunction(() => window.mode13Player.state() === "stopped" && document.getElementById("message").textContent,
                             { timeout: 20000 });
  const broken = (await state()).message;
  check(/error/i.test(broken) && !broken.includes("data folder"),
        `a truncated module's run-time error is shown, the file named as chosen ("${broken}")`);
  await play(modules.render, "gus");
  const playing = await page.waitForFunction(() => window.mode13Player.state() === "playing", { timeout: 20000 }).then(() => true, () => false);
  check(playing, "after it, the next module plays");
  await page.click("#stop");
  await page.waitForFunction(() => window.mode13Player.state() === "stopped", { timeout: 10000 });


  // Save WAV: the bytes of mode13-modplay --wav.
  await page.click("#wav");
  await page.waitForFunction(() => window.mode13Player.wavSha, { timeout: 120000 });
  const pageSha = await page.evaluate(() => window.mode13Player.wavSha);
  const renderedStatus = await page.evaluate(() => document.getElementById("status").textContent);
  const wav = path.join(out, "render-gus.wav");
  execFileSync(path.join(bin, "mode13-modplay"), ["--device", "gus", "--wav", wav, modules.render], { stdio: "pipe" });
  const cliSha = createHash("sha256").update(fs.readFileSync(wav)).digest("hex");
  check(pageSha === cliSha, `"Save WAV" gives the bytes of mode13-modplay --wav (${pageSha.slice(0, 16)})`);
  // The status then gives the song's length, the WAV's (44100 Hz stereo after a 44-byte header).
  const seconds = (fs.statSync(wav).size - 44) / (44100 * 4);
  const clock = (t) => `${Math.floor(t / 60)}:${String(Math.floor(t % 60)).padStart(2, "0")}`;
  check([clock(seconds), clock(seconds - 1)].some((c) => renderedStatus === `rendered: ${c}`),
        `after Save WAV the status gives the song's length ("${renderedStatus}"; the WAV's ${seconds.toFixed(2)} s)`);

  // A list with refused modules: each is marked with its reason, named in the message and
  // skipped (as the terminal player does), and its status is not the module's before.
  const shortA = shortModule(path.join(out, "short-a.mod"), 8), shortB = shortModule(path.join(out, "short-b.mod"), 16);
  const first = await page.evaluate(() => window.mode13Player.list().length);
  await input.uploadFile(shortA, bad, shortB, bad);
  await page.waitForFunction((n) => window.mode13Player.list().length === n + 4, { timeout: 10000 }, first);
  await page.click("#play");
  const skipped = await page.waitForFunction((n) => window.mode13Player.current() === n + 2 && window.mode13Player.state() === "playing",
                                             { timeout: 20000 }, first).then(() => true, () => false);
  const said = await page.evaluate((n) => ({ message: document.getElementById("message").textContent,
    marks: [...document.querySelectorAll("#playlist li")].slice(n).map((li) => (li.querySelector(".problem") || {}).textContent || "") }), first);
  check(skipped && said.message === `${path.basename(bad)}: ${reason(cli)} (skipped)` && said.marks[1] === reason(cli) &&
        said.marks[0] === "" && said.marks[2] === "",
        `a refused module in a list is marked with its reason, named in the message and skipped ("${said.message}"; marks: ${said.marks.join(" | ")})`);
  // (The list's end: stopped with its last module refused, not in the moment between two.)
  const listEnd = await page.waitForFunction((n) => window.mode13Player.current() === n + 3 && window.mode13Player.state() === "stopped" &&
                                             document.querySelector(`#playlist li:nth-child(${n + 4}) .problem`),
                                             { timeout: 20000 }, first).then(() => true, () => false);
  const lastStatus = (await state()).status;
  check(listEnd && lastStatus === "", `a refused module at the list's end leaves no status of the module before ("${lastStatus}")`);
  await page.close();
}

// A short module made here: one pattern whose 16 rows at speed 3 end with a jump back to the
// start, so that one pass lasts about a second; `tone` sets its sample's square wave. With
// `channels` 4, a note on every channel, of the sample looped (all four sound all the time).
function shortModule(file, tone, channels = 1) {
  const bytes = new Uint8Array(1084 + 1024 + 64);
  bytes.set(new TextEncoder().encode("short " + tone), 0);
  const record = 20;  // sample 1: 32 words, volume 64, no loop (a loop length of one word) or looped whole
  bytes[record + 22] = 0; bytes[record + 23] = 32; bytes[record + 25] = 64; bytes[record + 29] = channels === 4 ? 32 : 1;
  for (let i = 1; i < 31; ++i) bytes[20 + 30 * i + 29] = 1;
  bytes[950] = 1; bytes[951] = 127;
  bytes.set(new TextEncoder().encode("M.K."), 1080);
  const cell = (row, ch, period, sample, effect, param) => {
    const at = 1084 + (row * 4 + ch) * 4;
    bytes[at] = (sample & 0xF0) | (period >> 8);
    bytes[at + 1] = period & 0xFF;
    bytes[at + 2] = ((sample & 0x0F) << 4) | effect;
    bytes[at + 3] = param;
  };
  cell(0, 0, 428, 1, 0xF, 3);
  for (let ch = 1; ch < channels; ++ch) cell(0, ch, 428, 1, 0, 0);
  cell(15, 1, 0, 0, 0xB, 0);
  for (let i = 0; i < 64; ++i) bytes[1084 + 1024 + i] = (i % tone) < tone / 2 ? 100 : 156;
  fs.writeFileSync(file, bytes);
  return file;
}

// The player's controls after any sequence of clicks: each sequence ends in the state given,
// and then Play plays and Stop stops. Then the views (the pattern and the scopes drawn while
// it plays, the module's insides beside it as --info gives them), a playlist that goes on by
// itself, and a status line that wraps on a narrow screen.
async function playerControlsAndViews() {
  const modules = playerModules();
  const page = await newPage("player (controls)");
  await page.goto(`${site}/player.html`);
  await page.waitForFunction(() => window.mode13Player && window.mode13Player.state() !== "loading" ||
                             document.getElementById("fileName"), { timeout: 30000 });
  const input = await page.$("#file");
  await input.uploadFile(modules.play);
  await page.waitForFunction(() => !document.getElementById("play").disabled, { timeout: 30000 });
  const playerState = () => page.evaluate(() => window.mode13Player.state());
  const waitState = (s, ms = 20000) =>
    page.waitForFunction((s) => window.mode13Player.state() === s, { timeout: ms }, s).then(() => true, () => false);
  const click = async (id) => {
    if (await page.$eval("#" + id, (b) => b.disabled)) return `${id} was disabled (the player ${await playerState()})`;
    await page.click("#" + id);
    return "";
  };
  // A command the playing player has taken: it gives its status at once after each.
  const taken = async (id) => {
    const lines = await page.evaluate(() => window.mode13Player.statusLines);
    const fault = await click(id);
    if (fault) return fault;
    const ok = await page.waitForFunction((n) => window.mode13Player.statusLines >= n + 2 || window.mode13Player.state() !== "playing",
                                          { timeout: 5000 }, lines).then(() => true, () => false);
    return ok ? "" : `${id} was not taken`;
  };
  const steps = {
    play: async () => (await click("play")) || ((await waitState("playing")) ? "" : "Play did not play"),
    pause: async () => taken("pause"),
    stop: async () => (await click("stop")) || ((await waitState("stopped", 10000)) ? "" : "Stop did not stop"),
    wav: async () => (await click("wav")) || ((await waitState("rendering", 5000)) ? "" : "Save WAV did not render"),
    // Stop during a render (one that ended first, in the moment before the click, is as good).
    stopRender: async () => {
      const fault = await steps.stop();
      return fault && (await playerState()) === "stopped" ? "" : fault;
    },
    next: async () => taken("next"),
    prev: async () => taken("prev"),
  };
  const sequences = [
    ["play", "pause", "stop"],
    ["play", "pause", "pause", "stop"],
    ["play", "pause", "next", "prev", "stop"],
    ["play", "stop", "play", "stop"],
    ["wav", "stopRender"],
    ["play", "stop", "wav", "stopRender"],
    ["play", "pause", "stop", "wav", "stopRender", "wav", "stopRender"],
    ["play", "next", "next", "pause", "stop"],
  ];
  for (const sequence of sequences) {
    let fault = "";
    for (const step of sequence) if (!fault) fault = await steps[step]();
    if (!fault && (await playerState()) !== "stopped") fault = `it ended ${await playerState()}`;
    if (!fault) fault = (await steps.play()) || (await steps.stop());
    check(!fault, `after ${sequence.join(", ")}: stopped, and Play and Stop work${fault ? " (" + fault + ")" : ""}`);
  }

  // The views while it plays (fifty reports and twenty drawings, the pattern and the scopes
  // lit, waited for), and the insides.
  const before = await page.evaluate(() => [window.mode13Player.views, window.mode13Player.drawn]);
  await steps.play();
  const viewsStarted = Date.now();
  const viewsNow = () => page.evaluate((before) => {
    const inked = (id) => {
      const c = document.getElementById(id);
      const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
      let n = 0;
      for (let i = 0; i < d.length; i += 4) if (d[i + 1] > 80) ++n;
      return n;
    };
    return { views: window.mode13Player.views - before[0], drawn: window.mode13Player.drawn - before[1], pattern: inked("pattern"),
             scopes: inked("scopes"), info: document.getElementById("info").textContent,
             status: document.getElementById("status").textContent };
  }, before);
  const drawnWell = (v) => v.views > 50 && v.drawn > 20 && v.pattern > 500 && v.scopes > 200;
  const seen = (await until(async () => { const v = await viewsNow(); return drawnWell(v) && v; }, 10)) || (await viewsNow());
  const viewsTook = (Date.now() - viewsStarted) / 1000;
  await page.screenshot({ path: path.join(out, "player-views.png") });
  await steps.stop();
  check(seen.views > 50 && seen.drawn > 20, `the views come (${seen.views} reports, ${seen.drawn} drawings in ${viewsTook.toFixed(1)} s)`);
  check(seen.pattern > 500 && seen.scopes > 200, `the pattern and the scopes are drawn (${seen.pattern}, ${seen.scopes} lit pixels)`);
  const cliInfo = execFileSync(path.join(bin, "mode13-modplay"), ["--info", modules.play], { encoding: "utf8" });
  check(seen.info.trim() === cliInfo.slice(cliInfo.indexOf("\n") + 1).trim(),
        `beside the player, the module's insides as --info gives them ("${seen.info.split("\n")[0]}")`);

  // A list of two short modules plays through by itself.
  const short = [shortModule(path.join(out, "short-a.mod"), 8), shortModule(path.join(out, "short-b.mod"), 16)];
  await input.uploadFile(...short);
  await page.waitForFunction(() => window.mode13Player.list().length === 3, { timeout: 10000 });
  const listed = await page.evaluate(() => [window.mode13Player.list(), window.mode13Player.current()]);
  check(listed[1] === 1 && listed[0][2] === "short-b.mod", `two files taken at once join the list (${listed[0].join(", ")})`);
  await steps.play();
  const second = await page.waitForFunction(() => window.mode13Player.current() === 2 && window.mode13Player.state() === "playing",
                                            { timeout: 20000 }).then(() => true, () => false);
  const ended = second && (await waitState("stopped"));
  check(second && ended, "when a module ends by itself the next one of the list plays, and the list's end stops");

  // On a phone's width the status line wraps within the page.
  await page.setViewport({ width: 360, height: 700 });
  await steps.play();
  await page.waitForFunction(() => /pos +\d+/.test(document.getElementById("status").textContent), { timeout: 10000 }).catch(() => {});
  const fits = await page.$eval("#status", (e) => e.scrollWidth <= e.clientWidth + 1 && document.documentElement.scrollWidth <= 361);
  await steps.stop();
  check(fits, "on a 360-pixel screen the status line wraps within the page");
  await page.close();
}

// The player's buttons as a user meets them, each seen in the status line or the list: the
// next and previous order position, the volume, the previous and next module, playing over
// and over, and clearing the list.
async function playerButtons() {
  const modules = playerModules();
  const page = await newPage("player (buttons)");
  await page.goto(`${site}/player.html`);
  await page.waitForFunction(() => window.mode13Player && window.mode13Player.state() === "ready", { timeout: 30000 }).catch(() => {});
  const input = await page.$("#file");
  const short = shortModule(path.join(out, "short-a.mod"), 8);
  await input.uploadFile(modules.play, short);
  await page.waitForFunction(() => window.mode13Player.list().length === 2 && !document.getElementById("play").disabled, { timeout: 30000 });
  const status = () => page.$eval("#status", (e) => e.textContent);
  const statusShows = (pattern, seconds = 10) => page.waitForFunction((p) => new RegExp(p).test(document.getElementById("status").textContent),
                                                                      { timeout: seconds * 1000 }, pattern.source).then(() => true, () => false);
  const stopped = () => page.waitForFunction(() => window.mode13Player.state() === "stopped", { timeout: 10000 }).then(() => true, () => false);
  await page.click("#play");
  check(await statusShows(/pos +0\//), `Play starts at the first order position ("${(await status()).slice(0, 40)}")`);
  await page.click("#next");
  check(await statusShows(/pos +1\//), `the next order position's button goes to position 1 ("${(await status()).slice(0, 40)}")`);
  await page.click("#prev");
  check(await statusShows(/pos +0\//), `the previous one's goes back to position 0 ("${(await status()).slice(0, 40)}")`);
  const volume = async (v) => page.$eval("#volume", (e, v) => { e.value = v; e.dispatchEvent(new Event("input")); }, v);
  await volume(50);
  const half = await statusShows(/vol 50%/);
  const gain = await page.evaluate(() => window.mode13Page.sound.gain.gain.value);
  check(half && Math.abs(gain - 0.5) < 1e-6, `the volume at 50% says so in the status and plays at half (gain ${gain.toFixed(2)})`);
  await volume(100);
  check(await page.waitForFunction(() => !document.getElementById("status").textContent.includes("vol "), { timeout: 5000 }).then(() => true, () => false),
        "back at 100% the status says no volume");
  // The next module while one plays: it plays; the previous module: back to the first.
  await page.click("#nextModule");
  const second = await page.waitForFunction(() => window.mode13Player.current() === 1 && window.mode13Player.state() === "playing" &&
                                            document.getElementById("status").textContent.startsWith("short 8"), { timeout: 20000 }).then(() => true, () => false);
  check(second, `"Next module" plays the next one of the list ("${(await status()).slice(0, 30)}")`);
  await page.click("#prevModule");
  const first = await page.waitForFunction(() => window.mode13Player.current() === 0 && window.mode13Player.state() === "playing" &&
                                           !document.getElementById("status").textContent.startsWith("short"), { timeout: 20000 }).then(() => true, () => false);
  check(first, `"Previous module" plays the one before ("${(await status()).slice(0, 30)}")`);
  await page.click("#stop");
  await stopped();
  // Over and over: the short module (a second a pass) still plays at three seconds.
  await page.click("#playlist li:nth-child(2) button");
  await page.click("#loop");
  await page.click("#play");
  const looped = await statusShows(/^short 8 0:0[3-9]/, 15);
  const still = await page.evaluate(() => window.mode13Player.state());
  check(looped && still === "playing", `"Play over and over" plays a second-long module on past three seconds ("${await status()}", ${still})`);
  await page.click("#loop");
  await page.click("#stop");
  await stopped();
  await page.click("#clear");
  const cleared = await page.evaluate(() => [window.mode13Player.list().length, document.querySelectorAll("#playlist li").length,
                                             document.getElementById("play").disabled, document.getElementById("fileName").textContent]);
  check(cleared[0] === 0 && cleared[1] === 0 && cleared[2] && cleared[3] === "",
        `"Clear the list" empties it, and there is nothing to play (${cleared.join(", ")})`);
  await page.close();
}

// Muting and soloing, as mode13-modplay's keys do: a click on a channel's scope mutes it (its
// meter and scope fall silent, the status line says "off", the others play on), a second
// click brings it back; Shift+click plays it alone; the keys 1 to 4, s then 1 to 4, and 0. A
// render while a channel is muted is still the whole song, the bytes of mode13-modplay --wav.
async function playerChannels() {
  const page = await newPage("player (channels)");
  await page.goto(`${site}/player.html`);
  const module = shortModule(path.join(out, "four-channels.mod"), 8, 4);
  await page.waitForFunction(() => window.mode13Player && window.mode13Player.state() === "ready", { timeout: 30000 }).catch(() => {});
  await (await page.$("#file")).uploadFile(module);
  await page.waitForFunction(() => !document.getElementById("play").disabled, { timeout: 30000 });
  await page.click("#loop");   // over and over, for as long as the checks take
  await page.click("#play");
  // Each channel as the view has it: "#" sounding, "m" muted and silent (its meter and scope
  // at zero), "-" silent unmuted, "M" muted yet not silent; and the status line's "off"s.
  const heard = () => page.evaluate(() => ({
    channels: window.mode13Player.channels().map((c) => (c.muted ? (c.level === 0 && c.loudest === 0 ? "m" : "M") : c.level > 0 ? "#" : "-")).join(""),
    offs: (document.getElementById("status").textContent.match(/ off /g) || []).length }));
  // The channels as `want` says (each "m" an "off" in the status), held for half a second.
  const becomes = async (want) => {
    const offs = want.split("m").length - 1;
    const now = async () => { const h = await heard(); return h.channels === want && h.offs === offs; };
    const came = await until(now, 10);
    await sleep(500);
    return came && (await now());
  };
  const box = await (await page.$("#scopes")).boundingBox();
  const clickChannel = async (ch, shift = false) => {
    if (shift) await page.keyboard.down("Shift");
    await page.mouse.click(box.x + (box.width * (ch - 0.5)) / 4, box.y + box.height / 2);
    if (shift) await page.keyboard.up("Shift");
  };
  const cases = [
    ["it plays on all four channels", async () => {}, "####"],
    ["a click on channel 2 mutes it, the others play on", () => clickChannel(2), "#m##"],
    ["a second click brings it back", () => clickChannel(2), "####"],
    ["Shift+click on channel 3 plays it alone", () => clickChannel(3, true), "mm#m"],
    ["Shift+click on it again brings all back", () => clickChannel(3, true), "####"],
    ["the key 1 mutes channel 1", () => page.keyboard.press("1"), "m###"],
    ["s then 4 plays channel 4 alone", async () => { await page.keyboard.press("s"); await page.keyboard.press("4"); }, "mmm#"],
    ["0 unmutes them all", () => page.keyboard.press("0"), "####"],
  ];
  for (const [what, act, want] of cases) {
    await act();
    check(await becomes(want), `${what} (${want}: the view has ${JSON.stringify(await heard())})`);
  }
  await clickChannel(2);
  await becomes("#m##");
  await page.click("#stop");
  await page.waitForFunction(() => window.mode13Player.state() === "stopped", { timeout: 10000 });
  await page.click("#wav");
  await page.waitForFunction(() => window.mode13Player.wavSha, { timeout: 60000 });
  const pageSha = await page.evaluate(() => window.mode13Player.wavSha);
  const wav = path.join(out, "four-channels.wav");
  execFileSync(path.join(bin, "mode13-modplay"), ["--wav", wav, module], { stdio: "pipe" });
  const cliSha = createHash("sha256").update(fs.readFileSync(wav)).digest("hex");
  check(pageSha === cliSha, `"Save WAV" after a channel was muted renders all of them, the bytes of mode13-modplay --wav (${pageSha.slice(0, 16)})`);
  await page.close();
}

// A static server of `dir` on a free port of 127.0.0.1, as any host would serve the package.
function serve(dir) {
  const types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm", ".css": "text/css",
                  ".png": "image/png", ".webmanifest": "application/manifest+json", ".txt": "text/plain" };
  const server = http.createServer((req, res) => {
    let name = decodeURIComponent(new URL(req.url, "http://host").pathname);
    if (name.endsWith("/")) name += "index.html";
    const file = path.join(dir, path.normalize(name));
    if (!file.startsWith(dir + path.sep)) { res.writeHead(404); res.end(); return; }
    fs.readFile(file, (error, data) => {
      if (error) { res.writeHead(404); res.end(); return; }
      res.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream" });
      res.end(data);
    });
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () =>
    resolve({ url: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => { server.closeAllConnections(); server.close(r); }) })));
}

// The package (scripts/web.sh --package): unpacked and served by a plain static server, the
// show installs as an app (Chromium finds no fault in its manifest), and once loaded both
// pages run with the server gone.
async function packageOffline() {
  const zip = process.env.WEB_PACKAGE;
  if (!check(zip && fs.existsSync(zip), `the package is there (${zip})`)) return;
  const unpacked = path.join(out, "unpacked");
  fs.rmSync(unpacked, { recursive: true, force: true });
  execFileSync("python3", ["-m", "zipfile", "-e", zip, unpacked]);
  const top = path.join(unpacked, fs.readdirSync(unpacked)[0]);
  const files = fs.readdirSync(top);
  check(["index.html", "player.html", "mode13.wasm", "modplay.wasm", "mode13.data", "sw.js", "manifest.webmanifest",
         "icon-256.png", "HOSTING.txt"].every((f) => files.includes(f)),
        `the package holds the static site and its hosting note (${files.length} files)`);
  const server = await serve(top);
  const page = await newPage("package");
  await page.goto(`${server.url}/index.html`);
  const kept = await page.waitForFunction(async () => {
    const reg = await navigator.serviceWorker.ready;
    const names = await caches.keys();
    return reg.active && names.length === 1 && (await (await caches.open(names[0])).keys()).length >= 15 && names[0];
  }, { timeout: 30000, polling: 250 }).then((h) => h.jsonValue(), () => "");
  check(!!kept, `once loaded, the site's files are kept (${kept})`);
  const cdp = await page.target().createCDPSession();
  const install = await cdp.send("Page.getInstallabilityErrors").catch((e) => ({ installabilityErrors: [{ errorId: String(e) }] }));
  const faults = install.installabilityErrors.map((e) => e.errorId);
  check(faults.length === 0, `the show installs as an app (${faults.join(", ") || "no installability errors"})`);
  await server.close();
  await page.reload();
  await page.click("#start");
  const ran = await page.waitForFunction(() => window.mode13Run && window.mode13Run.firstPicture !== null, { timeout: 30000 })
    .then(() => true, () => false);
  check(ran, "with the server gone, the reloaded show runs");
  await page.goto(`${server.url}/player.html`);
  const player = await page.waitForFunction(() => window.mode13Player && window.mode13Player.state() === "ready" ||
                                            document.getElementById("message").textContent === "", { timeout: 30000 })
    .then(() => page.evaluate(() => typeof createModplay === "function"), () => false);
  check(player, "and so does the player's page");
  await page.close();
}

// The test mode refuses a list it cannot read and stops a run that never ends at its limit;
// it reads its values as the browser writes them (percent-encoded), and whatever is wrong in
// the address (a card, a port, a scene), it ends with a result that names the parameter.
async function testModeEdges() {
  const page = await newPage("show (test, edges)");
  // (A harness waits for the result: one that never comes is a failure here, not a hang.)
  const result = async (query) => {
    await page.goto(`${site}/index.html?test&${query}`);
    const came = await page.waitForFunction(() => window.mode13Result, { timeout: 60000, polling: 250 }).then(() => true, () => false);
    return came ? page.evaluate(() => window.mode13Result) : { error: "no result in 60 s" };
  };
  const answered = "device=sb&port=220&";
  for (const [query, says] of [[answered + "keys=abc", "keys: \"abc\" is not a whole number"],
                               [answered + "keys=-1", "keys: \"-1\" is not a whole number"],
                               [answered + "frames=1,2x", "frames: \"2x\" is not a whole number"],
                               // Percent-encoded: the value and the name decoded, any byte said.
                               [answered + "keys=1%2Cx", "keys: \"x\" is not a whole number"],
                               [answered + "fr%61mes=1+2", "frames: \"1 2\" is not a whole number"],
                               [answered + "keys=%0A%22", "keys: \"\n\"\" is not a whole number"],
                               ["device=s%62&port=220&keys=x", "keys: \"x\" is not a whole number"],
                               // What the address gets wrong before the run: the parameter named.
                               ["device=pc&port=220", /^device= in the address is sb or gus, not "pc"/],
                               ["device=sb&port=290", /^port= in the address is one of 210 220 .* 280, not "290"/],
                               ["device=sb&port=220&scene=nowhere", /^scene= in the address: no scene is named "nowhere"/],
                               ["device=sb&port=220&scene=shaded-cube", /^scene: the test mode runs the show from power-on/],
                               ["port=220", /^device, port: the test mode needs both/],
                               ["device=gus", /^device, port: the test mode needs both/]]) {
    const r = await result(query);
    const ok = typeof says === "string" ? r.error === says : says.test(r.error || "");
    check(r.exitCode === 2 && ok, `the test mode refuses ${query} (${r.exitCode}, "${r.error}")`);
  }
  for (const limit of ["20", "2%30"]) {
    const r = await result(answered + "keys=&limit=" + limit);
    check(r.exitCode === 1 && /had not ended after 20 s/.test(r.error || ""),
          `a run without the scroller's key stops at its limit=${limit} ("${r.error}", ${r.machineSeconds} s)`);
  }
  await page.close();
}

// Where the machine runs: in the Worker where the browser has all it needs, on the page's
// thread where it lacks one (or the address asks); the about line says which, and either way
// the show starts at its deep link and its sound reaches the worklet.
async function machinePaths() {
  const cases = [
    { query: "", worker: true, says: /^The machine runs in a Worker of its own, drawing into an OffscreenCanvas/ },
    { query: "&thread=page", worker: false, says: /page's own thread \(asked for by \?thread=page\)/ },
    { query: "", lacks: "OffscreenCanvas", worker: false, says: /page's own thread \(this browser has no OffscreenCanvas/ },
  ];
  for (const c of cases) {
    const what = c.lacks ? `without ${c.lacks}` : c.query || "by default";
    const page = await newPage(`show (${what})`);
    if (c.lacks) await page.evaluateOnNewDocument(() => { delete HTMLCanvasElement.prototype.transferControlToOffscreen; });
    await page.goto(`${site}/index.html?device=gus&port=220&scene=shaded-cube${c.query}`);
    const about = await page.$eval("#about", (e) => e.textContent);
    await page.click("#start");
    const ran = await page.waitForFunction(() => window.mode13Run && window.mode13Run.scenes.length > 0 &&
                                           window.mode13Page.sound.stats.played > 44100, { timeout: 60000, polling: 250 })
      .then(() => true, () => false);
    const inWorker = await page.evaluate(() => window.mode13Page.worker !== null);
    check(c.says.test(about) && inWorker === c.worker && ran,
          `${what}: the machine runs ${inWorker ? "in the Worker" : "on the page's thread"}, the page says so ("${about}"), ` +
          `and the show's sound reaches the worklet${ran ? "" : " (it did not)"}`);
    await page.close();
  }
}

// WEB_CHECK_ONLY=player runs the player's parts alone (while working on them); keys, package
// and live (the live show without its screenshots' checks) likewise.
const parts = process.env.WEB_CHECK_ONLY === "player" ? [player, playerControlsAndViews, playerButtons, playerChannels] :
  process.env.WEB_CHECK_ONLY === "channels" ? [playerChannels] :
  process.env.WEB_CHECK_ONLY === "live" ? [liveShow] :
  process.env.WEB_CHECK_ONLY === "keys" ? [hostKeysTouchAndLinks] :
  process.env.WEB_CHECK_ONLY === "package" ? [packageOffline] :
  process.env.WEB_CHECK_ONLY === "paths" ? [machinePaths] :
  process.env.WEB_CHECK_ONLY === "edges" ? [testModeEdges] : [
  testModeEdges,
  () => sameFramesSameSound("sb"),
  () => sameFramesSameSound("gus"),
  () => checkClassifier("sb"),
  liveShow,
  silentShow,
  hostKeysTouchAndLinks,
  machinePaths,
  packageOffline,
  player,
  playerControlsAndViews,
  playerButtons,
  playerChannels,
];
try {
  // Each part's wall time, to see where the check's time goes.
  for (const part of parts) {
    const started = Date.now();
    await part();
    figures[`wall time of ${part.name || part.toString().replace(/^\(\) => /, "")}`] = `${((Date.now() - started) / 1000).toFixed(1)} s`;
  }
} catch (e) {
  check(false, "the run went through: " + (e.stack || e));
} finally {
  await browser.close();
}
check(consoleErrors.length === 0, "no page logged an error" + (consoleErrors.length ? ": " + consoleErrors.join(" | ") : ""));
for (const [what, figure] of Object.entries(figures)) console.log(`web-check: figure: ${what}: ${figure}`);
process.exit(failures ? 1 : 0);

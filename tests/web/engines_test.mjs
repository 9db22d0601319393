// engines_test.mjs: the show's page in the other browser engines, Firefox (driven by
// puppeteer-core over WebDriver BiDi) and WebKitGTK (its WebDriver, over HTTP): in each, the
// page's virtual-time mode gives the capture's frame and sound hashes on both cards, and a
// live run answers the dialog by keys, takes screenshots in the opening sweep and the helix
// that must show those scenes (screens.mjs), ends a scene at a key, feeds the sound worklet,
// and ends at the scroller's key. Run by scripts/web-check.sh after the
// Chromium checks (pages_test.mjs), with the site it serves.
// Usage: node engines_test.mjs SITE_URL BIN_DIR OUT_DIR
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import puppeteer from "puppeteer-core";
import { capture } from "./capture_run.mjs";
import { heard, kLateShare } from "./heard.mjs";
import { classify, gridInPage, pictureFrames, referencesOf, shownText } from "./screens.mjs";
import { freePort } from "./local.mjs";

const [site, bin, out] = process.argv.slice(2);
if (!out) {
  console.error("usage: node engines_test.mjs SITE_URL BIN_DIR OUT_DIR");
  process.exit(2);
}
fs.mkdirSync(out, { recursive: true });
let failures = 0;
function check(ok, what) {
  console.log((ok ? "engines-check: ok: " : "engines-check: FAIL: ") + what);
  if (!ok) failures++;
  return ok;
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// ---- the engines, behind one small interface: go, run a script, press a key, click ----------

async function firefox() {
  const browser = await puppeteer.launch({
    product: "firefox", protocol: "webDriverBiDi", executablePath: "/usr/bin/firefox-esr", headless: false,
    extraPrefsFirefox: { "media.autoplay.default": 0, "media.autoplay.blocking_policy": 0 },
    userDataDir: fs.mkdtempSync(path.join(out, "firefox-")),
  });
  const page = await browser.newPage();
  await page.setViewport({ width: 1024, height: 700 });
  return {
    name: "Firefox " + (await browser.version()),
    go: (url) => page.goto(url),
    eval: (body, arg) => page.evaluate(body, arg),
    key: (k) => page.keyboard.press(k),
    click: (selector) => page.click(selector),
    shot: (file) => page.screenshot({ path: file }),
    close: () => browser.close(),
  };
}

const kWebDriverElement = "element-6066-11e4-a52e-4f735466cecf";
async function webkit() {
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: "ignore" });
  const base = `http://127.0.0.1:${port}`;
  const call = async (method, url, body) => {
    const r = await fetch(base + url, { method, headers: { "Content-Type": "application/json" },
                                        body: body === undefined ? undefined : JSON.stringify(body) });
    const json = await r.json();
    if (json.value && json.value.error) throw new Error(`WebDriver ${url}: ${json.value.error}: ${json.value.message}`);
    return json.value;
  };
  for (let i = 0; i < 50; ++i) {
    try { await call("GET", "/status"); break; } catch { await sleep(100); }
  }
  const browserBinary = ["/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser", "/usr/libexec/webkit2gtk-4.1/MiniBrowser"]
    .find((p) => fs.existsSync(p));
  const session = await call("POST", "/session", { capabilities: { alwaysMatch: {
    browserName: "MiniBrowser", "webkitgtk:browserOptions": { binary: browserBinary, args: ["--automation"] } } } });
  const id = session.sessionId;
  const s = (url) => `/session/${id}${url}`;
  return {
    name: "WebKitGTK " + (session.capabilities.browserVersion || ""),
    go: (url) => call("POST", s("/url"), { url }),
    eval: (body, arg) => call("POST", s("/execute/sync"), { script: `return (${body.toString()})(...arguments);`,
                                                            args: arg === undefined ? [] : [arg] }),
    key: (k) => call("POST", s("/actions"), { actions: [{ type: "key", id: "keys", actions: [
      { type: "keyDown", value: k }, { type: "keyUp", value: k }] }] }),
    click: async (selector) => {
      const e = await call("POST", s("/element"), { using: "css selector", value: selector });
      await call("POST", s(`/element/${e[kWebDriverElement]}/click`), {});
    },
    shot: async (file) => fs.writeFileSync(file, Buffer.from(await call("GET", s("/screenshot")), "base64")),
    close: async () => { await call("DELETE", s("")).catch(() => {}); driver.kill(); },
  };
}

async function waitUntil(engine, body, seconds) {
  const until = Date.now() + seconds * 1000;
  for (;;) {
    const value = await engine.eval(body).catch(() => null);
    if (value) return value;
    if (Date.now() > until) return null;
    await sleep(250);
  }
}

// ---- what is checked in each engine ---------------------------------------------------------

async function sameFramesSameSound(engine, device, run) {
  const wanted = new Set([0, 1]);
  for (const e of run.events) {
    if (e.event === "scene-start") [e.frame, e.frame + 5].forEach((n) => wanted.add(n));
    if (e.event === "flash") wanted.add(e.frame);
  }
  const frames = [...wanted].filter((n) => n < run.digest.frameCount).sort((a, b) => a - b);
  // On the Sound Blaster, also the copies the live run's screenshots are matched with.
  const pictures = device === "sb" ? `&pictures=${pictureFrames(run.digest.frameCount).join(",")}` : "";
  await engine.go(`${site}/index.html?test&device=${device}&port=220&keys=${run.keys.join(",")}&frames=${frames.join(",")}` +
                  pictures);
  const result = await waitUntil(engine, () => window.mode13Result || null, 900);
  if (!check(!!result, `${engine.name}, ${device}: the virtual-time run ends`)) return;
  const differing = frames.filter((n) => result.frames[n] !== run.digest.frames[n]);
  check(differing.length === 0 && result.frameCount === run.digest.frameCount,
        `${engine.name}, ${device}: ${frames.length} frames hash as the capture's, ${result.frameCount} in all` +
        (differing.length ? `; differ: ${differing.slice(0, 8).join(", ")}` : ""));
  check(result.sound === run.digest.sound && result.exitCode === 0,
        `${engine.name}, ${device}: the sound hashes as the capture's (${result.sound}), exit code ${result.exitCode}`);
  console.log(`engines-check: figure: ${engine.name}, ${device}: ${result.machineSeconds.toFixed(1)} s of show in ` +
              `${result.wallSeconds.toFixed(1)} s`);
  return result.pictures ? referencesOf(result.pictures, run.events) : null;
}

// The engine's screenshot, saved as NAME.png, shows `scene` (matched with the copies `references`).
async function screenshotShows(engine, references, scene, name) {
  const file = path.join(out, name + ".png");
  await engine.shot(file);
  if (!references) return;
  const seen = classify(await engine.eval(gridInPage, fs.readFileSync(file).toString("base64")), references);
  check(seen.scene === scene, `${engine.name}: ${shownText(name, scene, seen)}`);
}

const state = () => ({ scenes: window.mode13Run ? window.mode13Run.scenes.map((s) => s.name) : [],
                       clock: window.mode13Page.clockValue,
                       exit: window.mode13Run ? window.mode13Run.exitCode : null, pictures: window.mode13Page.pictures,
                       played: window.mode13Page.sound.stats.played, late: window.mode13Page.sound.stats.late,
                       time: window.mode13Page.sound.stats.time,
                       kind: window.mode13Page.sound.kind,
                       audio: window.mode13Page.sound.ctx ? window.mode13Page.sound.ctx.state : "none",
                       errors: (window.mode13Run && window.mode13Run.errors) || [] });

// The first state (of `state`) that `predicate` holds for, asked every quarter of a second for up
// to `seconds` (null then).
async function stateWhen(engine, predicate, seconds) {
  const until = Date.now() + seconds * 1000;
  for (;;) {
    const s = await engine.eval(state).catch(() => null);
    if (s && predicate(s)) return s;
    if (Date.now() > until) return null;
    await sleep(250);
  }
}
// Machine time `seconds` past the state `from`, and ten pictures drawn since (a screenshot then
// shows the scene, not the last picture before a busy moment).
const past = (engine, from, seconds) => stateWhen(engine, (s) => s.clock > from.clock + seconds && s.pictures >= from.pictures + 10, 20);

async function liveRun(engine, tag, references) {
  await engine.go(`${site}/index.html`);
  await waitUntil(engine, () => document.getElementById("start") !== null, 20);
  await engine.click("#start");
  const dialog = await waitUntil(engine, () => window.mode13Page.pictures > 0, 30);
  check(!!dialog, `${engine.name}: the dialog is shown`);
  // The second question shows (a new picture) before its key.
  const asked = await engine.eval(state);
  await engine.key("1");
  await stateWhen(engine, (s) => s.pictures > asked.pictures, 10);
  await engine.key("2");
  const opening = await stateWhen(engine, (s) => s.scenes.includes("opening-sweep"), 30);
  check(!!opening, `${engine.name}: the keys answer the dialog, the show starts`);
  if (opening && await past(engine, opening, 4)) await screenshotShows(engine, references, "opening-sweep", `${tag}-opening`);
  // A key ends the helix; the scroller's key ends the show.
  await engine.go(`${site}/index.html?device=sb&port=220&scene=point-helix`);
  await waitUntil(engine, () => document.getElementById("start") !== null, 20);
  await engine.click("#start");
  const helix = await stateWhen(engine, (s) => s.scenes.includes("point-helix"), 60);
  if (check(!!helix, `${engine.name}: ?scene=point-helix starts there`)) {
    if (await past(engine, helix, 1.5)) await screenshotShows(engine, references, "point-helix", `${tag}-helix`);
    await engine.key(" ");
    const cube = await waitUntil(engine, () => window.mode13Run.scenes.some((x) => x.name === "shaded-cube"), 10);
    check(!!cube, `${engine.name}: a key ends the helix`);
  }
  await engine.go(`${site}/index.html?device=gus&port=220&scene=end-scroller`);
  await waitUntil(engine, () => document.getElementById("start") !== null, 20);
  await engine.click("#start");
  const scroller = await stateWhen(engine, (s) => s.scenes.includes("end-scroller"), 90);
  if (check(!!scroller, `${engine.name}: ?scene=end-scroller on the Gravis card starts there`)) {
    // The second module plays under the scroller until a key: the card's sound reaches the
    // worklet and is played, listened to for five seconds of the audio clock from a second and
    // a half in. (Not after the helix: its key ends every later scene at once, and the music
    // stops at the closing card.) An engine that holds the sound back has no audio clock.
    const a = (await stateWhen(engine, (s) => s.clock > scroller.clock + 1.5, 10)) || (await engine.eval(state));
    const b = a.audio !== "running" ? a : (await stateWhen(engine, (s) => s.time > a.time + 5, 15)) || (await engine.eval(state));
    // Card frames that reached the worklet a second of the audio clock (the worklet's own
    // counts and time), played or come too late for it; and how many came too late: a gap
    // a listener hears, where the page's thread falls behind the sound's lead.
    const span = b.time - a.time;
    const rate = span > 0 ? (b.played + b.late - a.played - a.late) / span : 0;
    if (b.audio === "running") {
      const h = heard(a, b);
      console.log(`engines-check: figure: ${engine.name}: sound heard under the scroller: ${h.text}`);
      check(rate > 44100 * 0.8, `${engine.name}: the Gravis card's sound reaches the worklet (${b.kind}, ${Math.round(rate)} ` +
            `card frames a second)`);
      check(h.ok, `${engine.name}: no more than ${kLateShare * 100}% of it came too late to be played (${h.text})`);
    } else {
      // An engine with no sound device here (Firefox without a sound server) holds the sound
      // back: the page says so, and offers to ask again.
      console.log(`engines-check: figure: ${engine.name}: sound heard under the scroller: none, the sound held back (${b.audio})`);
      const said = await engine.eval(() => [document.getElementById("soundState").textContent,
                                             !document.getElementById("askSound").hidden]);
      check(said[0] === "The browser holds the sound back." && said[1],
            `${engine.name}: the sound is held back (${b.audio}), and the page says so with a button ("${said[0]}")`);
    }
    await engine.key(" ");
    const end = await waitUntil(engine, () => window.mode13Run.exitCode !== null && { exit: window.mode13Run.exitCode }, 15);
    check(end && end.exit === 0, `${engine.name}: the scroller's key ends the show (exit code ${end && end.exit})`);
  }
  const errors = await engine.eval(() => window.mode13Run.errors.filter((l) => !/^mode13: (warning|flash-safe|no sound)/.test(l)));
  check(errors.length === 0, `${engine.name}: no errors (${errors.join(" | ") || "none"})`);
}

// The player's card menu: the engine draws its list (WebKitGTK on the system's light colours),
// so each choice must carry colours of its own that read: an opaque background, and text
// against it at a contrast of 4.5 or more (as the web's guidelines ask of text).
async function cardMenu(engine) {
  await engine.go(`${site}/player.html`);
  await waitUntil(engine, () => document.getElementById("device") !== null, 20);
  const seen = await engine.eval(() => {
    const rgba = (c) => (c.match(/[\d.]+/g) || []).map(Number);
    const luminance = ([r, g, b]) => [r, g, b].map((v) => { v /= 255; return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; })
      .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
    return [...document.querySelectorAll("#device option")].map((o) => {
      const s = getComputedStyle(o);
      const fg = rgba(s.color), bg = rgba(s.backgroundColor);
      const [l1, l2] = [luminance(fg), luminance(bg)].sort((x, y) => y - x);
      return { name: o.textContent, color: s.color, background: s.backgroundColor,
               opaque: bg.length === 3 || bg[3] === 1, contrast: (l1 + 0.05) / (l2 + 0.05) };
    });
  });
  const worst = seen.reduce((w, o) => (!w || !o.opaque || o.contrast < w.contrast ? o : w), null);
  check(seen.length === 3 && seen.every((o) => o.opaque && o.contrast >= 4.5),
        `${engine.name}: the player's card menu reads (${worst.color} on ${worst.background}, contrast ${worst.contrast.toFixed(1)})`);
}

const runs = { sb: capture(bin, out, "sb"), gus: capture(bin, out, "gus") };
for (const [tag, start, needs] of [["firefox", firefox, "/usr/bin/firefox-esr"], ["webkit", webkit, "/usr/bin/WebKitWebDriver"]]) {
  if (!check(fs.existsSync(needs), `${tag}: ${needs} is installed (scripts/install-deps.sh test)`)) continue;
  let engine = null;
  const started = Date.now();
  try {
    engine = await start();
    console.log(`engines-check: engine: ${engine.name}`);
    // WEB_CHECK_ONLY=live: the live run alone (its screenshots then go unchecked).
    const live = process.env.WEB_CHECK_ONLY === "live";
    const references = live ? null : await sameFramesSameSound(engine, "sb", runs.sb);
    if (!live) await sameFramesSameSound(engine, "gus", runs.gus);
    await liveRun(engine, tag, references);
    await cardMenu(engine);
  } catch (e) {
    check(false, `${tag}: the run went through: ${e.stack || e}`);
  } finally {
    if (engine) await engine.close().catch(() => {});
    console.log(`engines-check: figure: wall time of ${tag}: ${((Date.now() - started) / 1000).toFixed(1)} s`);
  }
}
process.exit(failures ? 1 : 0);

// sw_update_test.mjs: a returning visitor gets a new build whole, and an open page keeps its
// own, in a real Chromium driven by puppeteer-core.
//
// A copy of the built site is served by a plain static server (no cache headers, as most
// are: the browser's HTTP cache then takes its files as fresh for a while, here for days,
// since they were last changed ten days ago). A page is visited and stays open; the site is
// then built again with a change (every page and script gets a line of its own, the service
// worker a new cache name, as scripts/web.sh makes them) and visited again in a new page:
//   - the new page runs the new build's files, every one of them as the site now serves it;
//   - the page that was open meanwhile still gets the old build's files, not a mix;
//   - once the old page has gone, the old build's cache goes with it.
//
// Usage (scripts/web-check.sh runs it under Xvfb): node sw_update_test.mjs SITE_DIR OUT_DIR
import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import puppeteer from "puppeteer-core";
import { findChromium, freePort } from "./local.mjs";

const [siteDir, out] = process.argv.slice(2);
if (!out) {
  console.error("usage: node sw_update_test.mjs SITE_DIR OUT_DIR");
  process.exit(2);
}
fs.mkdirSync(out, { recursive: true });

let failures = 0;
function check(ok, what) {
  console.log((ok ? "web-check: ok: " : "web-check: FAIL: ") + what);
  if (!ok) failures++;
  return ok;
}


// The site's copy, served as scripts/web.sh serves it (python's static server).
const site = fs.mkdtempSync(path.join(out, "site-"));
fs.cpSync(siteDir, site, { recursive: true });
const port = await freePort();
const server = spawn("python3", ["-m", "http.server", String(port), "--bind", "127.0.0.1", "--directory", site],
  { stdio: "ignore" });
const origin = `http://127.0.0.1:${port}`;
for (let i = 0; i < 100; i++) {
  if (await fetch(origin + "/index.html").then((r) => r.ok, () => false)) break;
  await new Promise((r) => setTimeout(r, 100));
}

// The files the worker keeps, as its own list says.
const sw = fs.readFileSync(path.join(site, "sw.js"), "utf8");
const kept = JSON.parse(sw.match(/const kFiles = (\[[^\]]*\]);/)[1]).map((f) => (f === "./" ? "index.html" : f))
  .filter((f, i, all) => all.indexOf(f) === i);
const oldCache = sw.match(/const kCache = "([^"]*)"/)[1];
const digest = (bytes) => createHash("sha256").update(bytes).digest("hex").slice(0, 16);
const onDisk = () => Object.fromEntries(kept.map((f) => [f, digest(fs.readFileSync(path.join(site, f)))]));
// Last changed ten days ago: fresh for a day by the HTTP cache's heuristics.
const longAgo = new Date(Date.now() - 10 * 86400 * 1000);
for (const f of fs.readdirSync(site)) fs.utimesSync(path.join(site, f), longAgo, longAgo);

const args = ["--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run",
  "--window-size=1100,800"];
if (process.getuid?.() === 0) args.push("--no-sandbox");
const browser = await puppeteer.launch({ executablePath: findChromium(), headless: false, args,
  userDataDir: fs.mkdtempSync(path.join(out, "profile-")) });

// What a page gets for each kept file (through its service worker), as digests.
const served = (page) => page.evaluate(async (files) => {
  const got = {};
  for (const f of files) got[f] = [...new Uint8Array(await crypto.subtle.digest("SHA-256",
    await (await fetch(f)).arrayBuffer()))].map((b) => b.toString(16).padStart(2, "0")).join("").slice(0, 16);
  return got;
}, kept);
const differing = (got, want) => kept.filter((f) => got[f] !== want[f]);

try {
  // The first visit: the worker installs, takes the page and keeps the files.
  const before = onDisk();
  const first = await browser.newPage();
  await first.goto(origin + "/index.html");
  await first.waitForFunction(async (name) => navigator.serviceWorker.controller && (await caches.has(name)),
    { timeout: 60000, polling: 250 }, oldCache);
  // Every file once more through the page, so that the HTTP cache holds them all.
  const firstGot = await served(first);
  check(differing(firstGot, before).length === 0, `the first visit runs the first build (${kept.length} files)`);

  // The site built again with a change: each page and script a line of its own, and the
  // worker's cache name after the new files (as scripts/web.sh names it).
  const mark = { ".html": "\n<!-- build 2 -->\n", ".js": "\n// build 2\n", ".css": "\n/* build 2 */\n" };
  for (const f of kept) {
    const ext = path.extname(f);
    if (mark[ext] && f !== "sw.js") fs.appendFileSync(path.join(site, f), mark[ext]);
  }
  const newCache = oldCache.replace(/-[0-9a-f]+$/, "-" + createHash("sha256").update(JSON.stringify(onDisk())).digest("hex").slice(0, 12));
  fs.writeFileSync(path.join(site, "sw.js"), sw.replace(oldCache, newCache));
  const after = onDisk();

  // Visited again, in a new page, the first still open.
  const second = await browser.newPage();
  await second.goto(origin + "/index.html");
  const secondHtml = await second.content();
  check(secondHtml.includes("build 2"), "the second visit's page is the new build's");
  const secondGot = await served(second);
  const wrong = differing(secondGot, after);
  check(wrong.length === 0, `the second visit runs every file of the new build, whole` +
        (wrong.length ? `; not: ${wrong.join(", ")}` : ""));
  check(await second.evaluate((name) => caches.has(name), newCache), `the new build is kept (${newCache})`);
  const stillOld = differing(await served(first), before);
  check(stillOld.length === 0, "the page open meanwhile is not handed the new build's files" +
        (stillOld.length ? `; it got new: ${stillOld.join(", ")}` : ""));

  // The old page gone, a later visit takes the old build's cache away.
  await first.close();
  await new Promise((r) => setTimeout(r, 500));
  const third = await browser.newPage();
  await third.goto(origin + "/player.html");
  const gone = await third.waitForFunction(async (name) => !(await caches.has(name)),
    { timeout: 90000, polling: 500 }, oldCache).then(() => true, () => false);
  check(gone, "once no page runs from it, the old build's cache goes");
  const thirdWrong = differing(await served(third), after);
  check(thirdWrong.length === 0, "a later visit runs the new build, whole" +
        (thirdWrong.length ? `; not: ${thirdWrong.join(", ")}` : ""));
} catch (error) {
  check(false, `the update check ran to its end (${error.message})`);
} finally {
  await browser.close();
  server.kill();
}
console.log(failures ? `web-check: the service worker: ${failures} failed` : "web-check: the service worker: all ok");
process.exit(failures ? 1 : 0);

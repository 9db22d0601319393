// local.mjs: what the pages' checks need of this machine: the system's Chromium (no browser is
// downloaded) and a free port of 127.0.0.1.
import fs from "node:fs";
import net from "node:net";
import path from "node:path";

// Chromium as CHROMIUM names it, or the first on the PATH.
export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || "").split(":")) {
    for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
      const p = path.join(dir, name);
      if (fs.existsSync(p)) return p;
    }
  }
  throw new Error("no Chromium on the PATH (set CHROMIUM)");
}

// A port of 127.0.0.1 that nothing listens on now.
export function freePort() {
  return new Promise((done) => {
    const s = net.createServer().listen(0, "127.0.0.1", () => {
      const port = s.address().port;
      s.close(() => done(port));
    });
  });
}

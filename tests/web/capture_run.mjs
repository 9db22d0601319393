// capture_run.mjs: the capture's run of the show on a card, which the pages' checks in every
// engine compare the page's virtual-time run with: its hashes, its keys and its trace.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

export function capture(bin, out, device) {
  const hashes = path.join(out, `capture-${device}.json`), trace = path.join(out, `capture-${device}.trace`);
  execFileSync(path.join(bin, "mode13-capture"), ["--quiet", "--device", device, "--port", "220", "--hashes", hashes,
    "--trace", trace], { stdio: "inherit" });
  const events = fs.readFileSync(trace, "utf8").trim().split("\n").map((l) => JSON.parse(l));
  return { ...JSON.parse(fs.readFileSync(hashes, "utf8")), events };
}

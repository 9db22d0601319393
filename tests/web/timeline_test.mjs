// timeline_test.mjs: the sound's timeline (web/sound-worklet.js) without a browser: the card
// frames it counts as played and as come too late, which the page checks read to say whether
// a listener heard a gap. Blocks arrive in time, late in part or whole, or in a burst after a
// stall of the page's thread; each case gives the counts a listener's ear would.
// Usage: node timeline_test.mjs (scripts/web-check.sh runs it first)
import fs from "node:fs";
import path from "node:path";
import vm from "node:vm";

const here = path.dirname(new URL(import.meta.url).pathname);
const source = fs.readFileSync(path.join(here, "../../web/sound-worklet.js"), "utf8");
const SoundTimeline = vm.runInNewContext(source + "\n;SoundTimeline", {});

let failures = 0;
function check(ok, what) {
  console.log((ok ? "timeline-check: ok: " : "timeline-check: FAIL: ") + what);
  if (!ok) failures++;
}

const kOutputRate = 48000, kQuantum = 128;
// A run of the timeline: the audio clock from 0 (machine time 0 heard at 0), `blocks` of the
// card's sound at `rate`, each {at: the block's first frame's machine time, frames, sent: the
// audio time it reaches the timeline}, rendered up to `until` seconds in the worklet's quanta.
function run(rate, blocks, until) {
  const t = new SoundTimeline(kOutputRate);
  t.message({ type: "shift", shift: 0 });
  const left = new Float32Array(kQuantum), right = new Float32Array(kQuantum);
  const waiting = blocks.slice().sort((a, b) => a.sent - b.sent);
  let heard = 0;
  for (let q = 0; q * kQuantum < until * kOutputRate; ++q) {
    const start = (q * kQuantum) / kOutputRate;
    while (waiting.length && waiting[0].sent <= start + 1e-9) {
      const b = waiting.shift();
      t.message({ type: "block", t: b.at, rate, channels: 1, frames: b.frames, data: new Float32Array(b.frames).fill(0.5) });
    }
    t.render(left, right, start);
    heard += left.reduce((n, v) => n + (v !== 0 ? 1 : 0), 0);
  }
  return { played: t.played, late: t.late, heard };
}

// Blocks of `frames` card frames back to back from machine time 0 for `seconds`, each sent
// `ahead` seconds before its time, except that those due to be sent while the page's thread
// is stalled (from `stall[0]` to `stall[1]` seconds) all come at once at its end.
function stream(rate, frames, seconds, ahead, stall = [0, 0]) {
  const blocks = [];
  for (let at = 0; at < seconds - 1e-9; at += frames / rate) {
    const sent = Math.max(0, at - ahead);
    blocks.push({ at, frames, sent: sent >= stall[0] && sent < stall[1] ? stall[1] : sent });
  }
  return blocks;
}

// What a listener loses: a frame is late when its time has gone by before its block came.
const lateIn = (blocks, rate) =>
  blocks.reduce((n, b) => n + (b.sent > b.at ? Math.min(b.frames, Math.ceil((b.sent - b.at) * rate)) : 0), 0);

const cases = [
  // [what, rate, blocks, until]
  ["in time, 40 ms ahead: nothing late", 44100, stream(44100, 441, 1, 0.04), 1.1],
  ["in time at the Sound Blaster's rate, its blocks of 64 frames: nothing late", 22096, stream(22096, 64, 1, 0.04), 1.1],
  ["one block that comes after its time has gone by: all of it late", 44100, [{ at: 0.5, frames: 441, sent: 0.6 }], 1],
  ["one block that comes half-way through its time: the first half late", 44100, [{ at: 0.5, frames: 5292, sent: 0.56 }], 1],
  ["a stall of 100 ms: what was due in its last 60 ms comes late, at once", 44100, stream(44100, 441, 1, 0.04, [0.3, 0.4]), 1.1],
  ["a stall at the Sound Blaster's rate", 22096, stream(22096, 64, 1, 0.04, [0.3, 0.4]), 1.1],
  ["two stalls", 44100, stream(44100, 441, 1, 0.04, [0.3, 0.4]).map((b) => ({ ...b, sent: b.sent >= 0.7 && b.sent < 0.76 ? 0.76 : b.sent })), 1.1],
];
for (const [what, rate, blocks, until] of cases) {
  const r = run(rate, blocks, until);
  const late = lateIn(blocks, rate), played = blocks.reduce((n, b) => n + b.frames, 0) - late;
  // A few frames either way: where a block ends and the next is not there yet, the last
  // frame is held for one more output frame.
  const near = (a, b) => Math.abs(a - b) <= 8;
  check(near(r.late, late) && near(r.played, played),
        `${what} (late ${r.late}, expected ${late}; played ${Math.round(r.played)}, expected ${played})`);
}
process.exit(failures ? 1 : 0);

// screens.mjs: what a screenshot of the show's page shows, in any engine. The page's
// virtual-time mode gives a reduced copy of every 12th frame it makes (`pictures=`: a grid of
// 32 x 20 cells, each the mean red, green and blue of its pixels); a screenshot reduced the
// same way over the picture's rectangle shows scene S when the nearest of those copies is
// one of S's. Used by pages_test.mjs (Chromium) and engines_test.mjs (Firefox, WebKitGTK).

// Every 12th frame of a run of `frameCount` frames: the copies to ask the page for.
export function pictureFrames(frameCount) {
  const frames = [];
  for (let n = 0; n < frameCount; n += 12) frames.push(n);
  return frames;
}

// The page's copies (frame number -> grid) with each one's scene, from the capture's trace.
export function referencesOf(pictures, events) {
  const starts = events.filter((e) => e.event === "scene-start");
  const sceneOf = (n) => {
    let name = "dialog";
    for (const s of starts) if (s.frame <= n) name = s.name;
    return name;
  };
  return Object.entries(pictures).map(([n, grid]) => ({
    frame: Number(n), scene: sceneOf(Number(n)), grid, mean: grid.reduce((a, b) => a + b, 0) / grid.length }));
}

// Nearly black pictures are no evidence of anything: neither a screenshot nor a copy that
// dark counts.
export const kDark = 12;
export function classify(grid, references) {
  const mean = grid.reduce((a, b) => a + b, 0) / grid.length;
  if (mean < kDark) return { scene: "black", distance: 0, mean };
  let best = null;
  for (const r of references) {
    if (r.mean < kDark) continue;
    let d = 0;
    for (let i = 0; i < grid.length; ++i) d += Math.abs(grid[i] - r.grid[i]);
    d /= grid.length;
    if (!best || d < best.distance) best = { scene: r.scene, frame: r.frame, distance: d, mean };
  }
  return best;
}

// Run in the page, with a screenshot of it as base64 PNG: the screenshot reduced to the grid
// over the picture's rectangle (the page's layout, in its canvas's device pixels).
export async function gridInPage(data) {
  const image = new Image();
  image.src = "data:image/png;base64," + data;
  await image.decode();
  const [x, y, w, h] = window.mode13Page.layout;
  const ratio = image.width / window.innerWidth;   // screenshot pixels per CSS pixel
  const c = document.createElement("canvas");
  const dpr = window.devicePixelRatio || 1;
  c.width = Math.round(w / dpr * ratio);
  c.height = Math.round(h / dpr * ratio);
  c.getContext("2d").drawImage(image, x / dpr * ratio, y / dpr * ratio, c.width, c.height, 0, 0, c.width, c.height);
  return Mode13Page.grid(c.getContext("2d").getImageData(0, 0, c.width, c.height).data, c.width, c.height);
}

// Whether the screenshot's description `seen` (classify's) is of `scene`, as a check's text.
export function shownText(name, scene, seen) {
  return `the screenshot ${name}.png shows the ${scene} (nearest: ${seen.scene}` +
         (seen.frame !== undefined ? `, frame ${seen.frame}, difference ${seen.distance.toFixed(1)}` : "") + ")";
}

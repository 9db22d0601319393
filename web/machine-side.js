// machine-side.js: what the program calls of the page (platform/backends/web/page.cpp), as
// the class `MachineSide`: the machine's clock, the keys and commands waiting for it, its
// picture drawn on a canvas, its sound sent to the audio worklet, its reports. Where the
// machine runs, it is the global `mode13Page`: in the page's own thread (page.js's
// Mode13Page, which adds the page around it) or in a dedicated Worker (machine-worker.js,
// which hands the page what it must show). Loaded by the pages and by the worker alike.
"use strict";

class MachineSide {
  constructor() {
    this.keys = [];
    this.commands = [];
    // How far ahead of the audio clock the sound is made (seconds): room for the thread the
    // machine runs in to be busy elsewhere without a gap in the sound.
    this.lead = 0.04;
    this.scaling = "sharp";   // sharp, nearest or smooth
    this.canvasWidth = 320;
    this.canvasHeight = 200;
    this.pictures = 0;
    this.testPictures = {};
    this.resetClock();
  }

  // ---- what the thread around it supplies
  // Whether the sound plays; why not, where it does not.
  soundRunning() { return false; }
  soundWhy() { return "the sound has not been started"; }
  // The audio clock's time (seconds), read at most once a millisecond into lastAudioTime and
  // lastAudioAt (when it was last seen to change, by performance.now()).
  sampleAudio() {}
  // The longest the page's clock carries the audio clock on between two of its steps.
  audioCarry() { return 0.02; }
  // What the context says of its output: {latency: its base and output latency (seconds),
  // stamp: the context time at the loudspeaker at performanceTime, by this thread's
  // performance.now(), or null where it cannot say}; null without sound.
  contextOutput() { return null; }
  // A message to the audio worklet's timeline.
  postSound() {}
  // The sound held (the context suspended) or let go again; resolves when it plays again.
  holdSound() { return Promise.resolve(); }
  // A report the machine side does not handle itself (the page's own: the overlay, a scene...).
  forward() {}
  // The page's query string (without "?").
  query() { return ""; }
  // A picture canvas of the page is `shown` now, placed as `layout` says.
  present() {}
  // The virtual-time mode's reduced copy of picture `number`.
  keepTestPicture(number, grid) { this.testPictures[number] = grid; }

  // ---- the canvas
  canvasSize() { return (this.canvasWidth << 16) | this.canvasHeight; }
  // A finished picture: copied at once (the view is into the program's memory), drawn at the
  // next animation frame (or at once where there are none), so the canvas only ever shows
  // whole frames.
  showPicture(rgba, w, h, layout) {
    if (this.pictureNumber !== undefined) {
      // The virtual-time mode's pictures: kept as thumbnails, not shown.
      this.keepTestPicture(this.pictureNumber, MachineSide.grid(rgba, w, h));
      this.pictureNumber = undefined;
      return;
    }
    if (!this.image || this.image.width !== w || this.image.height !== h) this.image = new ImageData(w, h);
    this.image.data.set(rgba);
    this.layout = layout;
    this.dirty = true;
    this.pictureAt = performance.now();
    this.pictures++;
    this.pictureMade();
  }
  pictureMade() {}
  placePicture(layout) {
    this.layout = layout;
    this.dirty = true;
  }
  // At each animation frame: the display's refresh measured, and a new picture drawn.
  frame() {
    const now = performance.now();
    // The display's refresh, from the animation frames' spacing (a running average).
    if (this.lastFrameAt !== undefined && now - this.lastFrameAt < 100)
      this.refresh = this.refresh ? this.refresh + (now - this.lastFrameAt - this.refresh) / 16 : now - this.lastFrameAt;
    this.lastFrameAt = now;
    this.draw(now, this.refresh || 1000 / 60);
  }
  // Draws the picture if it is new; `wait` is how long it then takes to reach the screen (the
  // compositor's frame after this one).
  draw(now, wait) {
    if (!this.dirty || !this.image || !this.source) return;
    this.dirty = false;
    // How long a picture takes from the program to the screen: its wait to be drawn, and the
    // compositor's frame after it, as a running average.
    if (this.pictureAt !== undefined) {
      const delay = now - this.pictureAt + wait;
      this.pictureDelay = this.pictureDelay ? this.pictureDelay + (delay - this.pictureDelay) / 16 : delay;
      this.pictureAt = undefined;
    }
    const sw = this.layout[4], sh = this.layout[5];
    const { width, height } = this.image;
    // (A canvas given its size anew is made anew: only when the picture's size changes.)
    if (this.source.width !== width || this.source.height !== height) {
      this.source.width = width;
      this.source.height = height;
    }
    MachineSide.context(this.source).putImageData(this.image, 0, 0);
    let shown = this.source;
    if (this.scaling === "sharp") {
      // Pixel for pixel to the largest whole multiple; the browser smooths it to 4:3.
      if (this.sharp.width !== sw || this.sharp.height !== sh) {
        this.sharp.width = sw;
        this.sharp.height = sh;
      }
      const s = MachineSide.context(this.sharp);
      s.imageSmoothingEnabled = false;
      s.drawImage(this.source, 0, 0, sw, sh);
      shown = this.sharp;
    }
    this.present(shown, this.layout);
  }

  // ---- keys and commands
  takeKey() { return this.keys.length ? this.keys.shift() : -1; }
  takeCommand() { return this.commands.length ? this.commands.shift() : ""; }
  // The commands not yet taken, but for the volume's (the player's page drops them when it
  // starts a module: a stop or pause clicked as the last one ended is not for the next).
  dropCommands() { this.commands = this.commands.filter((c) => c.startsWith("volume")); }

  // ---- the machine's clock: the audio clock while sound runs, the thread's own otherwise
  resetClock() {
    this.clockKind = "";
    this.clockValue = 0;
    this.clockBase = 0;
    this.paused = false;
  }
  audioNow() {
    // The audio clock moves in steps of the audio device's buffers: between two steps the
    // thread's clock carries it on (a little, never past the next step).
    const now = performance.now();
    this.sampleAudio(now);
    return this.lastAudioTime + Math.min((now - this.lastAudioAt) / 1000, this.audioCarry());
  }
  clockSeconds() {
    if (this.paused) return this.clockValue;
    const audio = this.soundRunning();
    const kind = audio ? "audio" : "page";
    const raw = audio ? this.audioNow() : performance.now() / 1000;
    if (kind !== this.clockKind) {
      // A change of clock (the first call, sound starting or stopping, a pause ending):
      // machine time goes on from where it was.
      this.clockKind = kind;
      this.clockBase = raw - this.clockValue;
      if (audio) this.postSound({ type: "shift", shift: this.clockBase + this.lead });
    }
    this.clockValue = Math.max(this.clockValue, raw - this.clockBase);
    return this.clockValue;
  }
  // Machine time jumps to `seconds` (after a run ahead) and goes on from there: the clock is
  // based anew, and the sound's timeline with it.
  setClock(seconds) {
    this.clockValue = seconds;
    this.clockKind = "";
  }
  setPaused(paused) {
    if (paused === this.paused) return;
    if (paused) {
      this.clockSeconds();
      this.paused = true;
      this.holdSound(true);
    } else {
      this.holdSound(false).then(() => {
        this.paused = false;
        this.clockKind = "";
      });
    }
  }

  // ---- sound
  soundOff() { return this.soundRunning() ? "" : this.soundWhy() || "the sound is suspended"; }
  playSound(t, rate, channels, samples) {
    if (!this.soundRunning()) return;
    const data = new Float32Array(samples.length);
    for (let i = 0; i < samples.length; ++i) data[i] = samples[i] / 32768;
    this.postSound({ type: "block", t, rate, channels, frames: samples.length / channels, data }, [data.buffer]);
  }
  // How far behind the machine the sound heard is when the picture drawn now is seen: the
  // lead, the context's delay to the loudspeaker, less the picture's own delay to the screen.
  soundBehindSeconds() {
    if (!this.soundRunning()) return 0;
    return Math.max(0, this.lead + this.contextDelay() - (this.pictureDelay || 0) / 1000);
  }
  dropSound() { this.postSound({ type: "clear" }); }
  // Sound came too late to be played (`late` card frames in all, as the worklet counts them):
  // the thread was held up longer than the lead allows. From now on the sound is made 10 ms
  // further ahead (up to 100 ms), so that a machine busier than this one was measured on loses
  // sound once, not again and again.
  soundLate(late) {
    if (!(late > (this.lateSeen || 0))) return;
    this.lateSeen = late;
    if (this.lead >= 0.1) return;
    this.lead = Math.min(0.1, this.lead + 0.01);
    if (this.clockKind === "audio") this.postSound({ type: "shift", shift: this.clockBase + this.lead });
  }

  // How long sound takes from the clock the machine runs by to the loudspeaker, as the
  // context says: the frame at the output now (getOutputTimestamp) against that clock; where
  // it cannot say, its base and output latency. Both clocks move in steps of the device's
  // buffers (10 ms here), so one reading is off by up to a few milliseconds either way: the
  // delay used is their running average over about half a second, started afresh when the
  // delay itself changes (by more than 20 ms).
  contextDelay() {
    const output = this.contextOutput();
    if (!output) return 0;
    let delay = output.latency;
    const now = performance.now();
    const t = output.stamp;
    if (t && t.contextTime > 0 && t.performanceTime > 0) {
      const atSpeaker = t.contextTime + (now - t.performanceTime) / 1000;
      const said = this.audioNow() - atSpeaker;
      if (said > 0 && said < 1) delay = said;
    }
    if (this.soundDelay === undefined || Math.abs(delay - this.soundDelay) > 0.02) this.soundDelay = delay;
    else this.soundDelay += (delay - this.soundDelay) * Math.min(1, (now - this.soundDelayAt) / 500);
    this.soundDelayAt = now;
    return this.soundDelay;
  }

  // ---- the program's reports
  report(kind, text) {
    if (kind === "picture") {
      this.pictureNumber = Number(text);
      return;
    }
    if (kind === "pause") this.setPaused(text === "1");
    this.forward(kind, text);
  }

  // The canvas's 2D context, asked for once (Firefox refuses to give a transferred canvas's
  // context again once the canvas has changed size).
  static context(canvas) {
    if (!canvas.context2d) canvas.context2d = canvas.getContext("2d");
    return canvas.context2d;
  }

  // A picture as `cols` x `rows` cells, each the mean red, green and blue of its pixels
  // (0-255): what the tests compare a screenshot with the frames it may show by.
  static grid(rgba, width, height, cols = 32, rows = 20) {
    const sums = new Float64Array(cols * rows * 3), counts = new Float64Array(cols * rows);
    for (let y = 0; y < height; ++y) {
      const row = Math.min(rows - 1, Math.floor((y * rows) / height));
      for (let x = 0; x < width; ++x) {
        const cell = row * cols + Math.min(cols - 1, Math.floor((x * cols) / width));
        const i = (y * width + x) * 4;
        sums[cell * 3] += rgba[i];
        sums[cell * 3 + 1] += rgba[i + 1];
        sums[cell * 3 + 2] += rgba[i + 2];
        counts[cell] += 1;
      }
    }
    return Array.from(sums, (s, i) => Math.round(s / Math.max(1, counts[Math.floor(i / 3)])));
  }

  cString(text, malloc, stringToUTF8, lengthBytesUTF8) {
    const size = lengthBytesUTF8(text) + 1;
    const p = malloc(size);
    stringToUTF8(text, p, size);
    return p;
  }
}

// page.js: the page's side of mode13's browser back end (platform/backends/web/page.h is the other):
// the picture on a canvas, the keys, the sound through Web Audio and the machine's clock,
// as the global `mode13Page` that the program calls. The show's page and the player's page
// use it alike.
"use strict";

// KeyboardEvent.code -> the USB keyboard usage that names the key in platform/host/bios_keys.h.
const kKeyUsages = (() => {
  const u = {};
  for (let i = 0; i < 26; ++i) u["Key" + String.fromCharCode(65 + i)] = 4 + i;
  for (let i = 1; i <= 9; ++i) u["Digit" + i] = 29 + i;
  u.Digit0 = 39;
  Object.assign(u, {
    Enter: 40, Escape: 41, Backspace: 42, Tab: 43, Space: 44, Minus: 45, Equal: 46, BracketLeft: 47,
    BracketRight: 48, Backslash: 49, Semicolon: 51, Quote: 52, Backquote: 53, Comma: 54, Period: 55,
    Slash: 56, CapsLock: 57, PrintScreen: 70, ScrollLock: 71, Pause: 72, Insert: 73, Home: 74,
    PageUp: 75, Delete: 76, End: 77, PageDown: 78, ArrowRight: 79, ArrowLeft: 80, ArrowDown: 81,
    ArrowUp: 82, NumLock: 83, NumpadDivide: 84, NumpadMultiply: 85, NumpadSubtract: 86, NumpadAdd: 87,
    NumpadEnter: 88, Numpad0: 98, NumpadDecimal: 99, IntlBackslash: 100, ControlLeft: 224,
    ShiftLeft: 225, AltLeft: 226, MetaLeft: 227, ControlRight: 228, ShiftRight: 229, AltRight: 230,
    MetaRight: 231,
  });
  for (let i = 1; i <= 12; ++i) u["F" + i] = 57 + i;
  for (let i = 1; i <= 9; ++i) u["Numpad" + i] = 88 + i;
  return u;
})();

// Web Audio: the worklet (or a ScriptProcessor) that plays the card's sound by machine time.
class PageSound {
  constructor() {
    this.ctx = null;
    this.why = "the sound has not been started";
    this.kind = "";
    this.stats = { played: 0, late: 0, time: 0 };
  }

  // Called in a user gesture (a click): the browser lets sound start only then.
  async start() {
    if (this.ctx) return;
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) {
      this.why = "this browser has no Web Audio";
      return;
    }
    try {
      this.ctx = new Context({ latencyHint: "interactive" });
      this.gain = this.ctx.createGain();
      this.gain.connect(this.ctx.destination);
      if (this.ctx.audioWorklet && typeof AudioWorkletNode === "function") {
        await this.ctx.audioWorklet.addModule("sound-worklet.js");
        this.node = new AudioWorkletNode(this.ctx, "mode13-sound", { numberOfInputs: 0, outputChannelCount: [2] });
        this.node.port.onmessage = (e) => { this.stats = e.data; };
        this.kind = "AudioWorklet";
      } else {
        // No worklet: the same timeline on the page's thread (sound-worklet.js is loaded
        // as a plain script by the page too).
        this.timeline = new SoundTimeline(this.ctx.sampleRate);
        this.node = this.ctx.createScriptProcessor(2048, 0, 2);
        this.node.onaudioprocess = (e) => {
          const out = e.outputBuffer;
          this.timeline.render(out.getChannelData(0), out.getChannelData(1), e.playbackTime);
          this.stats = { played: this.timeline.played, late: this.timeline.late, time: this.ctx.currentTime };
        };
        this.kind = "ScriptProcessor";
      }
      this.node.connect(this.gain);
      // The browser starts the sound when it lets the page (at once after a click, or later):
      // the page follows the context's state, and the machine's sound and clock follow it.
      this.ctx.onstatechange = () => this.onState(this.ctx.state);
      this.why = "";
      this.ctx.resume().catch(() => {});
      this.onState(this.ctx.state);
    } catch (e) {
      this.why = "the sound could not start (" + e.message + ")";
    }
  }

  running() { return this.why === "" && this.ctx.state === "running"; }   // (state is a plain field)
  // Held back: the context exists but the browser has not let it run (yet).
  heldBack() { return !!this.ctx && this.why === "" && this.ctx.state !== "running" && this.ctx.state !== "closed"; }
  // Asks again (from a click or a tap: a gesture the browser may take as leave to play).
  askAgain() { if (this.ctx) this.ctx.resume().catch(() => {}); }
  onState() {}
  post(message, transfer) {
    if (this.timeline) this.timeline.message(message);
    else if (this.node) this.node.port.postMessage(message, transfer || []);
  }
}

class Mode13Page {
  constructor() {
    this.sound = new PageSound();
    this.keys = [];
    this.commands = [];
    this.keysOn = false;
    this.onReport = () => {};
    // How far ahead of the audio clock the sound is made (seconds): room for the page's
    // thread to be busy elsewhere (a garbage collection, a resize) without a gap in the sound.
    this.lead = 0.04;
    this.scaling = "sharp";   // sharp, nearest or smooth
    this.resetClock();
    document.addEventListener("keydown", (e) => this.keyDown(e));
  }

  // ---- the canvas
  attach(stage, canvas, overlay) {
    this.stage = stage;
    this.overlay = overlay;
    // `canvas` fills the stage and gives its size in device pixels; it is never drawn on. The
    // picture is a canvas of its own over it, of the frame's pixels (or, "sharp", their
    // largest whole multiple) that the browser scales to the 4:3 rectangle as it composes
    // the page: one pass over the screen's pixels a frame, not three (clear, scale, smooth).
    this.canvas = canvas;
    this.source = document.createElement("canvas");
    this.sharp = document.createElement("canvas");
    for (const c of [this.source, this.sharp]) c.className = "picture";
    this.shown = null;
    const fit = () => {
      const ratio = window.devicePixelRatio || 1;
      const w = Math.max(1, Math.round(canvas.clientWidth * ratio)), h = Math.max(1, Math.round(canvas.clientHeight * ratio));
      if (canvas.width !== w || canvas.height !== h) {
        canvas.width = w;
        canvas.height = h;
        this.dirty = true;
      }
    };
    new ResizeObserver(fit).observe(canvas);
    fit();
    const frame = () => {
      this.draw();
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  }
  canvasSize() { return this.canvas ? (this.canvas.width << 16) | this.canvas.height : (320 << 16) | 200; }

  // A finished picture: copied at once (the view is into the program's memory), drawn at
  // the next animation frame, so the canvas only ever shows whole frames.
  showPicture(rgba, w, h, layout) {
    if (this.pictureNumber !== undefined) {
      // The virtual-time mode's pictures: kept as thumbnails, not shown.
      this.testPictures[this.pictureNumber] = Mode13Page.grid(rgba, w, h);
      this.pictureNumber = undefined;
      return;
    }
    if (!this.image || this.image.width !== w || this.image.height !== h) this.image = new ImageData(w, h);
    this.image.data.set(rgba);
    this.layout = layout;
    this.dirty = true;
    this.pictureAt = performance.now();
    this.pictures = (this.pictures || 0) + 1;
    if (this.onFirstPicture) {
      this.onFirstPicture();
      this.onFirstPicture = null;
    }
  }
  placePicture(layout) {
    this.layout = layout;
    this.dirty = true;
  }
  draw() {
    const now = performance.now();
    // The display's refresh, from the animation frames' spacing (a running average).
    if (this.lastFrameAt !== undefined && now - this.lastFrameAt < 100)
      this.refresh = this.refresh ? this.refresh + (now - this.lastFrameAt - this.refresh) / 16 : now - this.lastFrameAt;
    this.lastFrameAt = now;
    if (!this.dirty || !this.image || !this.canvas) return;
    this.dirty = false;
    // How long a picture takes from the program to the screen: its wait for this animation
    // frame, and the compositor's frame after it (one refresh), as a running average.
    if (this.pictureAt !== undefined) {
      const delay = now - this.pictureAt + (this.refresh || 1000 / 60);
      this.pictureDelay = this.pictureDelay ? this.pictureDelay + (delay - this.pictureDelay) / 16 : delay;
      this.pictureAt = undefined;
    }
    const [x, y, w, h, sw, sh] = this.layout;
    const { width, height } = this.image;
    // (A canvas given its size anew is made anew: only when the picture's size changes.)
    if (this.source.width !== width || this.source.height !== height) {
      this.source.width = width;
      this.source.height = height;
    }
    this.source.getContext("2d").putImageData(this.image, 0, 0);
    let shown = this.source;
    if (this.scaling === "sharp") {
      // Pixel for pixel to the largest whole multiple; the browser smooths it to 4:3.
      if (this.sharp.width !== sw || this.sharp.height !== sh) {
        this.sharp.width = sw;
        this.sharp.height = sh;
      }
      const s = this.sharp.getContext("2d");
      s.imageSmoothingEnabled = false;
      s.drawImage(this.source, 0, 0, sw, sh);
      shown = this.sharp;
    }
    if (this.shown !== shown) {
      if (this.shown) this.shown.remove();
      this.stage.insertBefore(shown, this.overlay);
      shown.style.imageRendering = this.scaling === "nearest" ? "pixelated" : "auto";
      this.shown = shown;
      this.placed = "";
    }
    // The 4:3 rectangle in the stage's CSS pixels (the layout is in the canvas's device pixels).
    const perCss = this.canvas.width / Math.max(1, this.canvas.clientWidth);
    const place = [x, y, w, h].map((v) => v / perCss + "px");
    if (place.join() !== this.placed) {
      this.placed = place.join();
      Object.assign(shown.style, { left: place[0], top: place[1], width: place[2], height: place[3] });
    }
  }
  // Text over the picture (the front end's keys: help, pause, volume, the flash-safe mode),
  // for `ms` milliseconds, or until replaced (0).
  say(text, ms) {
    const o = this.overlay;
    if (!o) return;
    clearTimeout(this.sayTimer);
    o.textContent = text;
    o.classList.toggle("on", text !== "");
    if (ms > 0) this.sayTimer = setTimeout(() => this.say("", 0), ms);
  }
  // F12: the picture as shown, pixel for pixel and at 1600 x 1200 (4:3, nearest neighbour),
  // as two PNG downloads, as the window writes them.
  screenshot() {
    if (!this.image) return;
    const stamp = new Date().toISOString().slice(0, 19).replace("T", "-").replace(/:/g, "");
    const name = "mode13-" + stamp;
    const exact = document.createElement("canvas");
    exact.width = this.image.width;
    exact.height = this.image.height;
    exact.getContext("2d").putImageData(this.image, 0, 0);
    const big = document.createElement("canvas");
    big.width = 1600;
    big.height = 1200;
    const g = big.getContext("2d");
    g.imageSmoothingEnabled = false;
    g.drawImage(exact, 0, 0, 1600, 1200);
    const save = (canvas, file) => canvas.toBlob((blob) => {
      Mode13Page.download(blob, file);
      this.screenshots = (this.screenshots || []).concat([{ file, bytes: blob.size }]);
    }, "image/png");
    save(exact, name + ".png");
    save(big, name + "-4x3.png");
    this.say("Screenshot " + name + ".png", 1500);
  }
  // `blob` handed to the browser as a download named `file`.
  static download(blob, file) {
    const a = document.createElement("a");
    a.href = URL.createObjectURL(blob);
    a.download = file;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  }
  toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (this.stage) this.stage.requestFullscreen().catch(() => {});
  }

  // ---- keys: the page's own (F11, Alt+Enter) never reach the program
  keyDown(e) {
    if (e.code === "F11" || (e.altKey && (e.code === "Enter" || e.code === "NumpadEnter"))) {
      if (this.stage) {
        e.preventDefault();
        if (!e.repeat) this.toggleFullscreen();
      }
      return;
    }
    if (!this.keysOn || e.metaKey) return;
    const usage = kKeyUsages[e.code];
    if (usage === undefined) return;
    e.preventDefault();
    const modifiers = (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) |
                      (e.getModifierState("CapsLock") ? 8 : 0) | (e.getModifierState("NumLock") ? 16 : 0);
    this.pressKey(usage, modifiers);
  }
  // A key for the program (a key press, or a button on a touch screen): at most 64 wait.
  pressKey(usage, modifiers = 0) {
    if (this.keysOn && this.keys.length < 64) this.keys.push(usage | (modifiers << 16));
  }
  takeKey() { return this.keys.length ? this.keys.shift() : -1; }

  // ---- the machine's clock: the audio clock while sound runs, the page's otherwise
  resetClock() {
    this.clockKind = "";
    this.clockValue = 0;
    this.clockBase = 0;
    this.paused = false;
  }
  audioNow() {
    // currentTime moves in steps of the audio device's buffers: between two steps the
    // page's clock carries it on (a little, never past the next step). It is read at most
    // once a millisecond: the program asks for the time very often.
    const now = performance.now();
    if (!(now - this.audioAskedAt < 1)) {
      this.audioAskedAt = now;
      const t = this.sound.ctx.currentTime;
      if (t !== this.lastAudioTime) {
        this.lastAudioTime = t;
        this.lastAudioAt = now;
      }
    }
    return this.lastAudioTime + Math.min((now - this.lastAudioAt) / 1000, 0.02);
  }
  clockSeconds() {
    if (this.paused) return this.clockValue;
    const audio = this.sound.running();
    const kind = audio ? "audio" : "page";
    const raw = audio ? this.audioNow() : performance.now() / 1000;
    if (kind !== this.clockKind) {
      // A change of clock (the first call, sound starting or stopping, a pause ending):
      // machine time goes on from where it was.
      this.clockKind = kind;
      this.clockBase = raw - this.clockValue;
      if (audio) this.sound.post({ type: "shift", shift: this.clockBase + this.lead });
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
      if (this.sound.ctx) this.sound.ctx.suspend();
    } else {
      const resume = () => {
        this.paused = false;
        this.clockKind = "";
      };
      if (this.sound.ctx && this.sound.why === "") this.sound.ctx.resume().then(resume);
      else resume();
    }
  }

  // ---- sound
  soundOff() { return this.sound.running() ? "" : this.sound.why || "the sound is suspended"; }
  playSound(t, rate, channels, samples) {
    if (!this.sound.running()) return;
    const data = new Float32Array(samples.length);
    for (let i = 0; i < samples.length; ++i) data[i] = samples[i] / 32768;
    this.sound.post({ type: "block", t, rate, channels, frames: samples.length / channels, data }, [data.buffer]);
  }
  // How far behind the machine the sound heard is when the picture drawn now is seen: the
  // lead, the context's delay to the loudspeaker, less the picture's own delay to the screen.
  // The context's delay is what it says: the frame at the output now (getOutputTimestamp)
  // against the clock the machine runs by; where it cannot say, its base and output latency.
  // Both clocks move in steps of the device's buffers (10 ms here), so one reading is off by
  // up to a few milliseconds either way: the delay used is their running average over about
  // half a second, started afresh when the delay itself changes (by more than 20 ms).
  soundBehindSeconds() {
    if (!this.sound.running()) return 0;
    const c = this.sound.ctx;
    let delay = (c.baseLatency || 0) + (c.outputLatency || 0);
    const now = performance.now();
    if (typeof c.getOutputTimestamp === "function") {
      const t = c.getOutputTimestamp();
      if (t && t.contextTime > 0 && t.performanceTime > 0) {
        const atSpeaker = t.contextTime + (now - t.performanceTime) / 1000;
        const said = this.audioNow() - atSpeaker;
        if (said > 0 && said < 1) delay = said;
      }
    }
    if (this.soundDelay === undefined || Math.abs(delay - this.soundDelay) > 0.02) this.soundDelay = delay;
    else this.soundDelay += (delay - this.soundDelay) * Math.min(1, (now - this.soundDelayAt) / 500);
    this.soundDelayAt = now;
    delay = this.soundDelay;
    return Math.max(0, this.lead + delay - (this.pictureDelay || 0) / 1000);
  }
  dropSound() { this.sound.post({ type: "clear" }); }
  setVolume(percent) { if (this.sound.gain) this.sound.gain.gain.value = percent / 100; }

  // ---- the program's commands and reports
  takeCommand() { return this.commands.length ? this.commands.shift() : ""; }
  report(kind, text) {
    if (kind === "picture") {
      this.testPictures = this.testPictures || {};
      this.pictureNumber = Number(text);
      return;
    }
    if (kind === "pause") this.setPaused(text === "1");
    else if (kind === "volume") this.setVolume(Number(text));
    else if (kind === "overlay") this.say(text.slice(text.indexOf("\n") + 1), Number(text.slice(0, text.indexOf("\n"))));
    else if (kind === "screenshot") this.screenshot();
    this.onReport(kind, text);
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

window.mode13Page = new Mode13Page();

// page.js: the page's side of mode13's browser back end (platform/backends/web/page.h is the other):
// the page around the machine (machine-side.js), as the global `mode13Page`: the canvas, the
// keys, the sound through Web Audio. The machine runs in a dedicated Worker where the browser
// has what that needs (machine-worker.js: its picture into a canvas the page hands it, its
// sound straight to the audio worklet), else on the page's own thread, the program calling
// this object. The show's page and the player's page use it alike.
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
    this.onChanged = () => {};   // the state, the kind or the reason changed
    this.onStats = () => {};     // the worklet's counts came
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
        this.node.port.onmessage = (e) => {
          this.stats = e.data;
          this.onStats(this.stats);
        };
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
          this.onStats(this.stats);
        };
        this.kind = "ScriptProcessor";
      }
      this.node.connect(this.gain);
      // The browser starts the sound when it lets the page (at once after a click, or later):
      // the page follows the context's state, and the machine's sound and clock follow it.
      this.ctx.onstatechange = () => {
        this.onState(this.ctx.state);
        this.onChanged();
      };
      this.why = "";
      this.ctx.resume().catch(() => {});
      this.onState(this.ctx.state);
    } catch (e) {
      this.why = "the sound could not start (" + e.message + ")";
    }
    this.onChanged();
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

// Which way the machine runs here: in a Worker (its picture, with `picture`, into an
// OffscreenCanvas; its sound to an AudioWorklet, if the browser has Web Audio at all), or,
// where the browser lacks one of those, on the page's thread. ?thread=page asks for the latter.
function machinePath(picture) {
  const audio = typeof window.AudioContext === "function" || typeof window.webkitAudioContext === "function";
  const lacks = [];
  if (typeof Worker !== "function") lacks.push("Workers");
  if (picture && !(typeof OffscreenCanvas === "function" && "transferControlToOffscreen" in HTMLCanvasElement.prototype))
    lacks.push("OffscreenCanvas");
  if (audio && typeof AudioWorkletNode !== "function") lacks.push("AudioWorklet");
  if (new URLSearchParams(location.search).get("thread") === "page")
    return { worker: false, text: "The machine runs on the page's own thread (asked for by ?thread=page)." };
  if (lacks.length)
    return { worker: false, text: "The machine runs on the page's own thread (this browser has no " + lacks.join(", no ") +
             " for it to run in a Worker)." };
  return { worker: true, text: "The machine runs in a Worker of its own" + (picture ? ", drawing into an OffscreenCanvas" : "") +
           (audio ? ", its sound straight to an AudioWorklet." : " (no Web Audio here: it runs silent).") };
}

class Mode13Page extends MachineSide {
  constructor() {
    super();
    this.sound = new PageSound();
    // On the page's thread, its sound made further ahead when some came too late.
    this.sound.onStats = (stats) => { if (!this.worker) this.soundLate(stats.late); };
    this.keysOn = false;
    this.onReport = () => {};
    this.worker = null;
    this.resetClock();
    document.addEventListener("keydown", (e) => this.keyDown(e));
  }

  // ---- the thread the machine runs in
  // Starts the program `factory` of `script` (its emscripten options: arguments, print,
  // printErr, onExit, onAbort) where the machine runs; resolves with it (in the Worker: a
  // stand-in whose FS passes the calls the player's page makes on).
  startProgram(script, factory, options) {
    this.path = machinePath(!!this.stage);
    // How far ahead of the audio clock the sound is made. The show's machine runs every few
    // milliseconds: on the page's thread 40 ms, in its own thread (the page's work no longer
    // holds it up) 20 ms. The module player (no stage) runs its machine in turns of 15 ms and
    // sleeps between them, so its sound is made 80 ms ahead: its views follow the sound heard,
    // whatever the lead.
    const lead = !this.stage ? 0.08 : this.path.worker ? 0.02 : 0.04;
    if (!this.path.worker) {
      this.lead = lead;
      return window[factory](options);
    }
    this.lead = lead;
    if (!this.worker) this.startWorker(script);
    this.program = options;
    this.worker.postMessage({ type: "run", factory, args: options.arguments || [], query: this.query(),
                              scaling: this.scaling, lead: this.lead });
    if (this.shown) this.shown.style.imageRendering = this.scaling === "nearest" ? "pixelated" : "auto";
    return new Promise((resolve, reject) => { this.programStarted = { resolve, reject }; });
  }
  startWorker(script) {
    const w = new Worker("machine-worker.js");
    this.worker = w;
    w.onmessage = (e) => this.fromWorker(e.data);
    w.onerror = (e) => {
      const where = e.filename ? " (" + e.filename.replace(/.*\//, "") + ":" + e.lineno + ")" : "";
      const what = "the machine's Worker failed: " + (e.message || "an error") + where;
      if (this.program) this.program.onAbort(what);
    };
    w.postMessage({ type: "load", script });
    if (this.stage) {
      // The picture: one canvas of the page, drawn by the Worker, placed by the page.
      const picture = document.createElement("canvas");
      picture.className = "picture";
      this.stage.insertBefore(picture, this.overlay);
      this.shown = picture;
      this.placed = "";
      const offscreen = picture.transferControlToOffscreen();
      w.postMessage({ type: "canvas", canvas: offscreen }, [offscreen]);
      this.tellSize();
    }
    this.tellSound();
    this.sound.onChanged = () => this.tellSound();
    // What the context says of its output, the display's refresh, the sound's state.
    setInterval(() => this.tellSound(), 50);
  }
  tellSize() {
    if (this.worker) this.worker.postMessage({ type: "size", width: this.canvasWidth, height: this.canvasHeight });
  }
  tellSound() {
    const s = this.sound;
    if (!this.soundPort && s.node && s.kind === "AudioWorklet") {
      // The Worker's sound goes to the worklet on a channel of their own.
      const channel = new MessageChannel();
      s.node.port.postMessage({ type: "port", port: channel.port1 }, [channel.port1]);
      this.worker.postMessage({ type: "port", port: channel.port2 }, [channel.port2]);
      this.soundPort = true;
    }
    // The output's stamp in absolute time: the Worker's performance.now() counts from its own start.
    const output = this.contextOutput();
    if (output && output.stamp) output.stamp = { contextTime: output.stamp.contextTime,
                                                 performanceTime: output.stamp.performanceTime + performance.timeOrigin };
    this.worker.postMessage({ type: "sound", running: s.running() && this.soundPort === true, why: s.why, output,
                              refresh: this.refresh || 1000 / 60 });
  }
  fromWorker(m) {
    const p = this.program;
    if (m.type === "print") p.print(m.line);
    else if (m.type === "printErr") p.printErr(m.line);
    else if (m.type === "exit") p.onExit(m.code);
    else if (m.type === "abort") p.onAbort(m.what);
    else if (m.type === "failed") this.programStarted.reject(new Error(m.what));
    else if (m.type === "ready") this.programStarted.resolve(this.standIn());
    else if (m.type === "testPicture") this.testPictures[m.number] = m.grid;
    else if (m.type === "image") this.image = new ImageData(new Uint8ClampedArray(m.data), m.width, m.height);
    else if (m.type === "state") {
      // What the tests and the page read of the machine: its clock, its pictures and where.
      this.clockValue = m.clock;
      this.pictureDelay = m.pictureDelay;
      this.soundDelay = m.soundDelay;
      this.lead = m.lead;
      if (m.layout) {
        this.layout = m.layout;
        this.place(m.layout);
      }
      if (m.pictures > this.pictures) this.pictureMadeAt(m.pictures);
    } else if (m.type === "report") {
      if (m.kind === "pause") {
        this.paused = m.text === "1";
        this.holdSound(this.paused);
      }
      if (m.bytes) this.reportBytes = m.bytes;
      this.forward(m.kind, m.text);
    }
  }
  // The program as the pages use it, when it runs in the Worker: its files through messages.
  standIn() {
    const fs = (op, ...args) => this.worker.postMessage({ type: "fs", op, args });
    return { FS: { mkdir: (d) => fs("mkdir", d), chdir: (d) => fs("chdir", d), writeFile: (f, bytes) => fs("writeFile", f, bytes),
                   unlink: (f) => fs("unlink", f), readFile: () => this.reportBytes } };
  }

  // ---- what the program calls while it runs on the page's thread
  soundRunning() { return this.sound.running(); }
  soundWhy() { return this.sound.why; }
  sampleAudio(now) {
    // currentTime is read at most once a millisecond: the program asks for the time very often.
    if (!(now - this.audioAskedAt < 1)) {
      this.audioAskedAt = now;
      const t = this.sound.ctx.currentTime;
      if (t !== this.lastAudioTime) {
        this.lastAudioTime = t;
        this.lastAudioAt = now;
      }
    }
  }
  postSound(message, transfer) { this.sound.post(message, transfer); }
  holdSound(hold) {
    const c = this.sound.ctx;
    if (!c) return Promise.resolve();
    if (hold) {
      c.suspend();
      return Promise.resolve();
    }
    return this.sound.why === "" ? c.resume() : Promise.resolve();
  }
  query() { return location.search.substring(1); }
  contextOutput() {
    const c = this.sound.ctx;
    if (!c) return null;
    const stamp = typeof c.getOutputTimestamp === "function" ? c.getOutputTimestamp() : null;
    return { latency: (c.baseLatency || 0) + (c.outputLatency || 0), stamp };
  }
  pictureMade() { this.pictureMadeAt(this.pictures); }
  pictureMadeAt(count) {
    this.pictures = count;
    if (this.onFirstPicture) {
      this.onFirstPicture();
      this.onFirstPicture = null;
    }
  }
  // The front end's reports: the volume, the overlay, a screenshot; then the page's own.
  forward(kind, text) {
    if (kind === "volume") this.setVolume(Number(text));
    else if (kind === "overlay") this.say(text.slice(text.indexOf("\n") + 1), Number(text.slice(0, text.indexOf("\n"))));
    else if (kind === "screenshot") this.screenshot();
    this.onReport(kind, text);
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
        this.canvasWidth = w;
        this.canvasHeight = h;
        this.dirty = true;
        this.tellSize();
      }
    };
    new ResizeObserver(fit).observe(canvas);
    fit();
    const frame = () => {
      this.frame();
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  }
  // A canvas of the page's thread now shows the picture.
  present(shown, layout) {
    if (this.shown !== shown) {
      if (this.shown) this.shown.remove();
      this.stage.insertBefore(shown, this.overlay);
      shown.style.imageRendering = this.scaling === "nearest" ? "pixelated" : "auto";
      this.shown = shown;
      this.placed = "";
    }
    this.place(layout);
  }
  // The picture's 4:3 rectangle in the stage's CSS pixels (the layout is in the canvas's device pixels).
  place(layout) {
    const perCss = this.canvas.width / Math.max(1, this.canvas.clientWidth);
    const place = layout.slice(0, 4).map((v) => v / perCss + "px");
    if (place.join() !== this.placed) {
      this.placed = place.join();
      Object.assign(this.shown.style, { left: place[0], top: place[1], width: place[2], height: place[3] });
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
    if (!this.keysOn) return;
    if (this.worker) this.worker.postMessage({ type: "key", key: usage | (modifiers << 16) });
    else if (this.keys.length < 64) this.keys.push(usage | (modifiers << 16));
  }
  // A command for the program (the player's page).
  command(text) {
    if (this.worker) this.worker.postMessage({ type: "command", text });
    else this.commands.push(text);
  }
  dropCommands() {
    if (this.worker) this.worker.postMessage({ type: "dropCommands" });
    else super.dropCommands();
  }
  resetClock() {
    super.resetClock();
    if (this.worker) this.worker.postMessage({ type: "resetClock" });
  }

  setVolume(percent) { if (this.sound.gain) this.sound.gain.gain.value = percent / 100; }
}

if (typeof document !== "undefined") window.mode13Page = new Mode13Page();

// machine-worker.js: the machine in a dedicated Worker, off the page's thread (page.js starts
// it where the browser has what it needs). The program (mode13.js or modplay.js) runs here
// and calls the global `mode13Page`, a MachineSide whose clock is the audio worklet's (it
// says its time on a channel of their own, the same channel the sound goes out on), whose
// picture is drawn into the OffscreenCanvas the page handed over, and whose reports go to the
// page. The page sends the keys, the commands, the canvas's size and the sound's state; the
// Worker sends back the reports, the clock and where the picture lies (a few times a second,
// and at the first picture), the program's messages and its end.
"use strict";
importScripts("machine-side.js");

const post = (message, transfer) => self.postMessage(message, transfer || []);

class WorkerMachine extends MachineSide {
  constructor() {
    super();
    this.sound = { running: false, why: "the sound has not been started", output: null };
    this.port = null;
    this.lastAudioTime = 0;
    this.lastAudioAt = 0;
    this.refresh = 1000 / 60;
  }
  soundRunning() { return this.sound.running && this.port !== null; }
  soundWhy() { return this.sound.why; }
  // The worklet says how far it has rendered at each render quantum (2.9 ms; several come at
  // once where the device takes larger buffers); between two sayings the Worker's clock
  // carries it on, for as long as it takes: the sayings reach the Worker only when the program
  // yields, and a program that polls a port until machine time has passed (the closing fade
  // waits for the retrace frame after frame) does not. Where the audio clock then turns out
  // behind, machine time waits for it (it never goes back).
  audioCarry() { return Infinity; }
  contextOutput() {
    const o = this.sound.output;
    if (!o || !o.stamp) return o;
    return { latency: o.latency, stamp: { contextTime: o.stamp.contextTime, performanceTime: o.stamp.performanceTime - performance.timeOrigin } };
  }
  postSound(message, transfer) { if (this.port) this.port.postMessage(message, transfer || []); }
  query() { return this.pageQuery || ""; }
  keepTestPicture(number, grid) { post({ type: "testPicture", number, grid }); }
  forward(kind, text) {
    if (kind === "screenshot" && this.image) {
      const data = this.image.data.slice().buffer;
      post({ type: "image", width: this.image.width, height: this.image.height, data }, [data]);
    }
    if (kind === "wav") {
      // The player's render, from the program's files to the page.
      const bytes = this.instance.FS.readFile(text);
      this.instance.FS.unlink(text);
      post({ type: "report", kind, text, bytes }, [bytes.buffer]);
      return;
    }
    post({ type: "report", kind, text });
  }

  // ---- the picture
  canvas(offscreen) {
    this.picture = offscreen;
    this.canvases();
    // Drawn at the display's frames where a Worker has them; else as each picture comes.
    if (typeof self.requestAnimationFrame === "function") {
      const frame = () => {
        this.frame();
        self.requestAnimationFrame(frame);
      };
      self.requestAnimationFrame(frame);
    }
  }
  // "sharp": the frame's pixels on a canvas of the Worker's, enlarged into the page's;
  // otherwise the page's canvas holds the frame's pixels.
  canvases() {
    if (!this.picture) return;
    const sharp = this.scaling === "sharp";
    this.source = sharp ? new OffscreenCanvas(320, 200) : this.picture;
    this.sharp = sharp ? this.picture : null;
  }
  pictureMade() {
    if (typeof self.requestAnimationFrame !== "function") this.draw(performance.now(), 1.5 * this.refresh);
    if (this.pictures === 1) this.tell();
  }
  present(shown, layout) { this.shownLayout = layout; }
  // What the page mirrors of the machine, when it has changed.
  tell() {
    // A picture no animation frame has come for in a tenth of a second is drawn anyway.
    if (this.dirty && this.pictureAt !== undefined && performance.now() - this.pictureAt > 100)
      this.draw(performance.now(), 1.5 * this.refresh);
    const state = { type: "state", clock: this.clockValue, pictures: this.pictures, pictureDelay: this.pictureDelay,
                    layout: this.shownLayout, soundDelay: this.soundDelay, lead: this.lead };
    const key = [state.clock, state.pictures, state.pictureDelay, String(state.layout), state.soundDelay, state.lead].join();
    if (key === this.told) return;
    this.told = key;
    post(state);
  }

  // ---- the program
  run(m) {
    this.resetClock();
    this.keys = [];
    this.pictures = 0;
    this.pageQuery = m.query;
    this.scaling = m.scaling;
    this.lead = m.lead;
    this.canvases();
    self[m.factory]({
      arguments: m.args,
      print: (line) => post({ type: "print", line }),
      printErr: (line) => post({ type: "printErr", line }),
      onExit: (code) => {
        this.dropSound();
        this.tell();
        post({ type: "exit", code });
      },
      onAbort: (what) => post({ type: "abort", what: String(what) }),
    }).then((instance) => {
      this.instance = instance;
      post({ type: "ready" });
    }, (e) => post({ type: "failed", what: String(e) }));
  }
}

const machine = new WorkerMachine();
self.mode13Page = machine;
setInterval(() => machine.tell(), 50);

self.onmessage = (e) => {
  const m = e.data;
  switch (m.type) {
    case "load": importScripts(m.script); break;
    case "canvas": machine.canvas(m.canvas); break;
    case "size":
      machine.canvasWidth = m.width;
      machine.canvasHeight = m.height;
      break;
    case "port":
      machine.port = m.port;
      // The worklet's time, as it renders: the clock the machine runs by.
      m.port.onmessage = (t) => {
        if (t.data.late !== undefined) machine.soundLate(t.data.late);
        else if (t.data.time !== machine.lastAudioTime) {
          machine.lastAudioTime = t.data.time;
          machine.lastAudioAt = performance.now();
        }
      };
      break;
    case "sound":
      machine.sound = m;
      machine.refresh = m.refresh;
      break;
    case "key": if (machine.keys.length < 64) machine.keys.push(m.key); break;
    case "command": machine.commands.push(m.text); break;
    case "dropCommands": machine.dropCommands(); break;
    case "resetClock": machine.resetClock(); break;
    case "fs":
      try {
        machine.instance.FS[m.op](...m.args);
      } catch (error) {
        if (m.op !== "unlink") post({ type: "printErr", line: "mode13: " + m.op + " " + m.args[0] + ": " + error });
      }
      break;
    case "run": machine.run(m); break;
  }
};

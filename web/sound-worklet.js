// sound-worklet.js: the card's sound on the page's loudspeaker. Blocks of samples arrive
// stamped with the machine time of their first frame; the page says at which audio-clock
// time machine time 0 is heard ("shift"). Each output frame plays the card's sound at its own
// machine time, resampled from the card's rate to the context's by linear interpolation,
// so the sound can neither drift from the machine's clock nor build up a queue: a block
// that comes late loses its past frames, a frame that has not come yet is silence.
// Runs in the AudioWorklet, or on the page's thread behind a ScriptProcessor where there is
// no worklet. Where the machine runs in a Worker, the page hands the worklet a channel to it
// ("port"): the blocks and the shift come on it, and the worklet says on it how far it has
// rendered (each render quantum's end), the clock the Worker's machine runs by: a block made
// ahead of that by the lead is there before the worklet needs it, however many quanta the
// device asks for at once.
"use strict";

class SoundTimeline {
  constructor(outputRate) {
    this.outputRate = outputRate;
    this.blocks = [];        // {t, rate, channels, frames, data (Float32Array)}, in time order
    this.shift = null;       // audio-clock seconds at which machine time 0 is heard
    this.played = 0;         // card frames played, in all
    this.late = 0;           // card frames that came too late to be played
    this.lateAt = [];        // the machine times (seconds) of the first blocks that came too late
    this.received = 0;       // blocks received
  }

  message(m) {
    if (m.type === "block") {
      this.blocks.push(m);
      ++this.received;
    }
    else if (m.type === "shift") this.shift = m.shift;
    else if (m.type === "clear") this.blocks = [];
  }

  // Fills `left` and `right` for the output frames from audio-clock time `start` on.
  render(left, right, start) {
    const step = 1 / this.outputRate;
    for (let i = 0; i < left.length; ++i) {
      let l = 0, r = 0;
      if (this.shift !== null && this.blocks.length) {
        const m = start + i * step - this.shift;   // the machine time this frame plays
        // The block that holds m: the last one begun by then.
        while (this.blocks.length > 1 && this.blocks[1].t <= m) {
          const gone = this.blocks.shift();
          if (gone.playedUpTo === undefined) {
            this.late += gone.frames;
            if (this.lateAt.length < 16) this.lateAt.push(Math.round(gone.t * 1000) / 1000);
          }
        }
        const b = this.blocks[0];
        const p = (m - b.t) * b.rate;
        // A block first played past its start came late for the frames whose time had gone
        // by at the frame before this one.
        if (b.playedUpTo === undefined && p >= b.rate * step) {
          this.late += Math.min(b.frames, Math.floor(p - b.rate * step) + 1);
          b.playedUpTo = -1;
        }
        if (p >= 0 && p < b.frames + 1) {
          // A frame past the end (less than one) blends into the next block or holds the last.
          let k = Math.floor(p);
          const f = p - k;
          if (k >= b.frames) k = b.frames - 1;
          const next = this.blocks.length > 1 ? this.blocks[1] : null;
          const c = b.channels, d = b.data;
          const at = (j, ch) => (j < b.frames ? d[j * c + ch] : next ? next.data[(j - b.frames) * next.channels + Math.min(ch, next.channels - 1)] : d[(b.frames - 1) * c + ch]);
          l = at(k, 0) * (1 - f) + at(k + 1, 0) * f;
          r = c > 1 ? at(k, 1) * (1 - f) + at(k + 1, 1) * f : l;
          this.played += b.rate * step;
          b.playedUpTo = k;
        } else if (p >= b.frames + 1 && this.blocks.length === 1) {
          this.blocks.shift();   // played out, nothing after it yet
        }
      }
      left[i] = l;
      right[i] = r;
    }
  }
}

if (typeof registerProcessor === "function") {
  class Mode13Sound extends AudioWorkletProcessor {
    constructor() {
      super();
      this.timeline = new SoundTimeline(sampleRate);
      this.port.onmessage = (e) => {
        if (e.data.type === "port") {
          this.machine = e.data.port;
          this.machine.onmessage = (m) => this.timeline.message(m.data);
        } else {
          this.timeline.message(e.data);
        }
      };
      this.reported = 0;
    }
    process(inputs, outputs) {
      const out = outputs[0];
      if (this.machine) this.machine.postMessage({ time: currentTime + out[0].length / sampleRate });
      this.timeline.render(out[0], out[1] || out[0], currentTime);
      // Sound too late for the Worker's machine: it makes its sound further ahead.
      if (this.machine && this.timeline.late !== this.lateTold) {
        this.lateTold = this.timeline.late;
        this.machine.postMessage({ late: this.lateTold });
      }
      if (currentTime - this.reported >= 0.1) {
        this.reported = currentTime;
        const t = this.timeline;
        this.port.postMessage({ played: t.played, late: t.late, lateAt: t.lateAt, received: t.received, shift: t.shift,
                                time: currentTime });
      }
      return true;
    }
  }
  registerProcessor("mode13-sound", Mode13Sound);
}

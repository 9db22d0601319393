// player.js: the module player's page. One instance of the player program runs for the
// page's life, waiting for commands; a module is written into its files and named in the
// command. Its reports come back through mode13Page.report: the state, the status line, the
// module's insides, and while it plays the pattern and the channels, which the views draw.
"use strict";
(() => {
  const page = window.mode13Page;
  const $ = (id) => document.getElementById(id);
  let program = null;
  const list = [];        // the playlist: {name, bytes, problem}, in the order added
  let current = -1;       // the module selected (played by Play, saved by Save WAV)
  let state = "loading";
  let playingList = false;  // a play of the list: when a module ends by itself the next one plays
  let stopAsked = false;
  let pending = false;      // a module chosen while another played: played once that one stops
  let skipping = false;     // the list goes on past a module it could not play: its message stays
  window.mode13Player = { state: () => state, statusLines: 0, views: 0, drawn: 0, errors: [] };
  const module = () => list[current];

  function message(text, isError) {
    $("message").textContent = text;
    $("message").className = isError ? "error" : "";
    if (isError) window.mode13Player.errors.push(text);
  }
  function buttons() {
    const busy = state === "playing" || state === "rendering";
    const idle = !busy && !!program && !!module();
    $("play").disabled = !idle;
    $("wav").disabled = !idle;
    $("pause").disabled = state !== "playing";
    $("stop").disabled = !busy;
    $("prev").disabled = $("next").disabled = state !== "playing";
    $("prevModule").disabled = current <= 0;
    $("nextModule").disabled = current < 0 || current + 1 >= list.length;
    $("clear").disabled = busy || list.length === 0;
  }
  function showList() {
    const ol = $("playlist");
    ol.textContent = "";
    list.forEach((m, i) => {
      const li = document.createElement("li");
      const b = document.createElement("button");
      b.textContent = m.name;
      b.className = i === current ? "current" : "";
      b.onclick = () => select(i, state === "playing");
      li.appendChild(b);
      // A module the player refused (or that broke off) is marked with its reason.
      if (m.problem) {
        const why = document.createElement("span");
        why.className = "problem";
        why.textContent = m.problem;
        li.appendChild(why);
      }
      ol.appendChild(li);
    });
    $("fileName").textContent = module() ? module().name + " (" + module().bytes.length + " bytes)" : "";
    buttons();
  }

  // ---- The views: the pattern around the row heard, and a scope per channel ----
  const view = { pattern: -1, position: -1, row: -1, muted: 0, channels: [], fresh: false, drawnRow: "" };
  const patterns = new Map();  // the rows of each pattern shown so far

  function canvasFor(id) {
    const c = $(id);
    const ratio = window.devicePixelRatio || 1;
    const w = Math.round(c.clientWidth * ratio), h = Math.round(c.clientHeight * ratio);
    if (c.width !== w || c.height !== h) { c.width = w; c.height = h; }
    const g = c.getContext("2d");
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    return { g, w: c.clientWidth, h: c.clientHeight };
  }
  function drawPattern() {
    const { g, w, h } = canvasFor("pattern");
    g.fillStyle = "#010";
    g.fillRect(0, 0, w, h);
    const rows = patterns.get(view.pattern);
    if (!rows) return;
    const line = 17, shown = Math.floor(h / line), middle = Math.floor(shown / 2);
    g.font = "14px monospace";
    g.textBaseline = "middle";
    g.fillStyle = "#253";
    g.fillRect(0, middle * line, w, line);
    for (let i = 0; i < shown; ++i) {
      const row = view.row - middle + i;
      if (row < 0 || row >= rows.length) continue;
      g.fillStyle = row === view.row ? "#fff" : row % 4 === 0 ? "#9c9" : "#6a6";
      g.fillText(rows[row], 8, i * line + line / 2);
    }
  }
  function drawScopes() {
    const { g, w, h } = canvasFor("scopes");
    g.fillStyle = "#010";
    g.fillRect(0, 0, w, h);
    const pane = w / 4;
    g.font = "12px monospace";
    g.textBaseline = "top";
    view.channels.forEach((c, ch) => {
      const x0 = ch * pane;
      g.fillStyle = "#6a6";
      // A muted channel says "off", as the status line does.
      const said = view.muted >> ch & 1 ? "off" : c.note + (c.sample ? " " + String(c.sample).padStart(2, "0") : "");
      g.fillText((ch + 1) + " " + said, x0 + 6, 4);
      g.fillStyle = "#131";
      g.fillRect(x0 + 4, h - 6, (pane - 8) * c.level / 100, 3);   // the meter
      g.strokeStyle = c.sample ? "#9f9" : "#353";
      g.beginPath();
      const mid = h / 2 + 6, amp = (h - 30) / 2 / 128;
      c.scope.forEach((v, i) => {
        const x = x0 + 4 + (pane - 8) * i / (c.scope.length - 1);
        if (i) g.lineTo(x, mid - v * amp); else g.moveTo(x, mid - v * amp);
      });
      g.stroke();
      if (ch) { g.fillStyle = "#030"; g.fillRect(x0, 0, 1, h); }
    });
  }
  function clearViews() {
    view.channels = [];
    view.pattern = -1;
    view.drawnRow = "";
    drawScopes();
    drawPattern();
  }
  // At the display's rate, only when a report brought something new: the scopes each time,
  // the pattern when the row heard has moved (a few times a second), which keeps the page's
  // painting small.
  function frame() {
    if (view.fresh) {
      view.fresh = false;
      drawScopes();
      const at = view.pattern + "." + view.row + "." + patterns.has(view.pattern);
      if (at !== view.drawnRow) {
        view.drawnRow = at;
        drawPattern();
      }
      window.mode13Player.drawn++;
    }
    if (state === "playing") requestAnimationFrame(frame);
  }

  page.onReport = (kind, text) => {
    if (kind === "status") {
      $("status").textContent = text;
      window.mode13Player.statusLines++;
    } else if (kind === "view") {
      const lines = text.split("\n");
      const head = lines[0].split(" ").map(Number);
      view.position = head[0];
      view.pattern = head[1];
      view.row = head[2];
      view.muted = head[3];
      view.channels = lines.slice(1).map((l) => {
        const f = l.split(" ");
        return { note: f[0], sample: +f[1], volume: +f[2], level: +f[3], scope: f.slice(4).map(Number) };
      });
      view.fresh = true;
      window.mode13Player.views++;
    } else if (kind === "pattern") {
      const lines = text.split("\n");
      patterns.set(+lines[0], lines.slice(1));
    } else if (kind === "info") {
      $("info").textContent = text;
    } else if (kind === "state") {
      const was = state;
      state = text;
      if (state === "playing") {
        if (!skipping) message("");
        skipping = false;
        $("status").textContent = "";
        patterns.clear();
        view.drawnRow = "";
        requestAnimationFrame(frame);
      }
      if (state === "stopped" && pending) {
        pending = false;
        select(current, true);
      } else if (state === "stopped" && was === "playing" && playingList && !stopAsked && current + 1 < list.length) {
        // The module ended by itself (or was refused: named and skipped): the list goes on.
        if (module().problem) {
          skipping = true;
          message($("message").textContent + " (skipped)", true);
        }
        select(current + 1, true);
      } else if (state === "stopped" && was === "playing" && stopAsked) {
        // Stopped by the user (paused or not): the status and the views start afresh.
        $("status").textContent = "";
        clearViews();
      }
      buttons();
    } else if (kind === "error") {
      message(text, true);
      // The running module's error, or a refusal that names the module chosen (from the
      // Worker it may come after the state has gone back to stopped): its mark in the list, and
      // no status of the module before.
      const name = module() ? module().name + ": " : null;
      if (module() && (state === "playing" || state === "rendering" || text.startsWith(name))) {
        module().problem = text.startsWith(name) ? text.slice(name.length) : text;
        $("status").textContent = "";
        showList();
      }
    } else if (kind === "notice") {
      message(text);
    } else if (kind === "pause") {
      $("pause").textContent = text === "1" ? "Resume" : "Pause";
    } else if (kind === "wav") {
      // The render is in the program's files: handed to the browser as a download.
      const bytes = program.FS.readFile(text);
      program.FS.unlink(text);
      const file = module().name.replace(/\.[^.]*$/, "") + ".wav";
      Mode13Page.download(new Blob([bytes], { type: "audio/wav" }), file);
      window.mode13Player.wavBytes = bytes.length;
      crypto.subtle.digest("SHA-256", bytes).then((h) => {
        window.mode13Player.wavSha = Array.from(new Uint8Array(h), (b) => b.toString(16).padStart(2, "0")).join("");
      });
      message("Saved " + file + " (" + (bytes.length / 1048576).toFixed(1) + " MB).");
    }
  };

  $("about").textContent = machinePath(false).text;
  page.startProgram("modplay.js", "createModplay", {
    print: (line) => console.log(line),
    printErr: (line) => { window.mode13Player.errors.push(line); message(line, true); },
    onExit: (code) => message("The player stopped (exit code " + code + "); reload the page.", true),
    onAbort: (what) => message("The player stopped: " + what + "; reload the page.", true),
  }).then((instance) => {
    program = instance;
    program.FS.mkdir("/modules");
    program.FS.chdir("/modules");
    if (module()) command("info");
    buttons();
  });

  // The module's file in the program's files, under its own name.
  function writeModule() {
    try { program.FS.unlink(module().name); } catch (e) { /* not there yet */ }
    program.FS.writeFile(module().name, module().bytes);
  }
  function command(verb) {
    if (!program) return;
    if (verb === "play" || verb === "wav" || verb === "info") {
      // A stop or pause clicked as the last run ended by itself was never taken: it is not
      // for this run (it would stop the new one at once).
      page.dropCommands();
      writeModule();
      page.command(verb + " " + $("device").value + " " + ($("loop").checked ? 1 : 0) + " " + module().name);
    } else {
      page.command(verb);
    }
  }
  async function play() {
    await page.sound.start();   // in the click: the browser lets sound start only then
    page.resetClock();
    stopAsked = false;
    playingList = true;
    command("play");
  }
  // Selects module i of the list; `andPlay`: plays it (a playing module stops first, and the
  // new one starts when the player says it has stopped).
  function select(i, andPlay) {
    if (i < 0 || i >= list.length) return;
    current = i;
    showList();
    if (state === "playing") {
      if (andPlay) { pending = true; stopAsked = true; command("stop"); }
      return;
    }
    if (andPlay) { stopAsked = false; playingList = true; command("play"); }
    else if (state !== "rendering") command("info");
  }

  // Files chosen or dropped join the list; the first of them is selected.
  function take(files) {
    const taken = Array.from(files || []);
    if (!taken.length) return;
    Promise.all(taken.map((file) => file.arrayBuffer().then((buffer) => ({
      // The file keeps its own name (what a refusal names), without anything path-like.
      name: file.name.replace(/[/\\\u0000-\u001f]/g, "_") || "module.mod",
      bytes: new Uint8Array(buffer),
    })))).then((modules) => {
      const first = list.length;
      list.push(...modules);
      message("");
      select(first, false);
    });
  }

  $("file").onchange = (e) => { take(e.target.files); e.target.value = ""; };
  const drop = $("drop");
  drop.ondragover = (e) => { e.preventDefault(); drop.classList.add("over"); };
  drop.ondragleave = () => drop.classList.remove("over");
  drop.ondrop = (e) => {
    e.preventDefault();
    drop.classList.remove("over");
    take(e.dataTransfer.files);
  };
  $("play").onclick = play;
  $("pause").onclick = () => command("pause");
  $("stop").onclick = () => { stopAsked = true; pending = false; command("stop"); };
  $("prev").onclick = () => command("prev");
  $("next").onclick = () => command("next");
  $("prevModule").onclick = () => select(current - 1, state === "playing");
  $("nextModule").onclick = () => select(current + 1, state === "playing");
  $("clear").onclick = () => {
    list.length = 0;
    current = -1;
    $("info").textContent = "";
    showList();
  };
  $("wav").onclick = () => { playingList = false; command("wav"); };
  $("volume").oninput = (e) => page.command("volume " + e.target.value);

  // Muting and soloing, as mode13-modplay's keys do (the player holds which channels are
  // muted, and its view says so): a click on a channel's scope mutes or unmutes it, Shift+click
  // plays it alone (again: all of them); the keys 1 to 4, s then 1 to 4, and 0 likewise.
  const listening = () => state === "playing";
  const channelKey = (key, solo) => { if (listening()) page.command("mute " + key + " " + (solo ? 1 : 0)); };
  $("scopes").onclick = (e) => {
    const ch = Math.floor(e.offsetX / Math.max(1, $("scopes").clientWidth / 4));
    if (ch >= 0 && ch < 4) channelKey(String(ch + 1), e.shiftKey);
  };
  let soloNext = false;   // s was pressed: the next 1 to 4 plays that channel alone
  document.addEventListener("keydown", (e) => {
    const t = e.target;
    if (!listening() || e.ctrlKey || e.altKey || e.metaKey || t.tagName === "SELECT" || t.tagName === "TEXTAREA" ||
        (t.tagName === "INPUT" && !["checkbox", "range", "file"].includes(t.type))) return;
    const key = /^(Digit|Numpad)[0-4]$/.test(e.code) ? e.code.slice(-1) : e.code === "KeyS" ? "s" : "";
    if (!key) return;
    e.preventDefault();
    const solo = soloNext;
    soloNext = key === "s";
    if (key !== "s") channelKey(key, solo);
  });
  window.mode13Player.take = (name, bytes) => {
    list.push({ name, bytes });
    select(list.length - 1, false);
  };
  window.mode13Player.command = command;
  window.mode13Player.list = () => list.map((m) => m.name);
  window.mode13Player.current = () => current;
  // The channels as the view last had them: muted by the player, and the meters' levels.
  window.mode13Player.channels = () => view.channels.map((c, ch) => ({ muted: (view.muted >> ch & 1) === 1, level: c.level,
                                                                         loudest: Math.max(0, ...c.scope.map(Math.abs)) }));
})();

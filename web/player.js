// player.js: the module player's page. One instance of the player program runs for the
// page's life, waiting for commands; a module is written into its files and named in the
// command. Its reports come back through mode13Page.report.
"use strict";
(() => {
  const page = window.mode13Page;
  const $ = (id) => document.getElementById(id);
  let program = null;
  let module = null;      // {name, bytes}
  let state = "loading";
  window.mode13Player = { state: () => state, statusLines: 0, errors: [] };

  function message(text, isError) {
    $("message").textContent = text;
    $("message").className = isError ? "error" : "";
    if (isError) window.mode13Player.errors.push(text);
  }
  function buttons() {
    const busy = state === "playing" || state === "rendering";
    $("play").disabled = !module || busy || !program;
    $("wav").disabled = !module || busy || !program;
    $("pause").disabled = state !== "playing";
    $("stop").disabled = !busy;
    $("prev").disabled = $("next").disabled = state !== "playing";
  }

  page.onReport = (kind, text) => {
    if (kind === "status") {
      $("status").textContent = text;
      window.mode13Player.statusLines++;
    } else if (kind === "state") {
      state = text;
      if (state === "playing") message("");
      buttons();
    } else if (kind === "error") {
      message(text, true);
    } else if (kind === "notice") {
      message(text);
    } else if (kind === "pause") {
      $("pause").textContent = text === "1" ? "Resume" : "Pause";
    } else if (kind === "wav") {
      // The render is in the program's files: handed to the browser as a download.
      const bytes = program.FS.readFile(text);
      program.FS.unlink(text);
      const url = URL.createObjectURL(new Blob([bytes], { type: "audio/wav" }));
      const a = document.createElement("a");
      a.href = url;
      a.download = module.name.replace(/\.[^.]*$/, "") + ".wav";
      document.body.appendChild(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(url), 10000);
      window.mode13Player.wavBytes = bytes.length;
      crypto.subtle.digest("SHA-256", bytes).then((h) => {
        window.mode13Player.wavSha = Array.from(new Uint8Array(h), (b) => b.toString(16).padStart(2, "0")).join("");
      });
      message("Saved " + a.download + " (" + (bytes.length / 1048576).toFixed(1) + " MB).");
    }
  };

  createModplay({
    print: (line) => console.log(line),
    printErr: (line) => { window.mode13Player.errors.push(line); message(line, true); },
    onExit: (code) => message("The player stopped (exit code " + code + "); reload the page.", true),
    onAbort: (what) => message("The player stopped: " + what + "; reload the page.", true),
  }).then((instance) => {
    program = instance;
    program.FS.mkdir("/modules");
    program.FS.chdir("/modules");
    buttons();
  });

  function take(file) {
    if (!file) return;
    file.arrayBuffer().then((buffer) => {
      // The file keeps its own name (what a refusal names), without anything path-like.
      const name = file.name.replace(/[\/\\\u0000-\u001f]/g, "_") || "module.mod";
      module = { name, bytes: new Uint8Array(buffer) };
      $("fileName").textContent = name + " (" + buffer.byteLength + " bytes)";
      message("");
      buttons();
    });
  }
  function command(verb) {
    if (!program) return;
    if (verb === "play" || verb === "wav") {
      try { program.FS.unlink(module.name); } catch (e) { /* not there yet */ }
      program.FS.writeFile(module.name, module.bytes);
      page.commands.push(verb + " " + $("device").value + " " + ($("loop").checked ? 1 : 0) + " " + module.name);
    } else {
      page.commands.push(verb);
    }
  }

  $("file").onchange = (e) => take(e.target.files[0]);
  const drop = $("drop");
  drop.ondragover = (e) => { e.preventDefault(); drop.classList.add("over"); };
  drop.ondragleave = () => drop.classList.remove("over");
  drop.ondrop = (e) => {
    e.preventDefault();
    drop.classList.remove("over");
    take(e.dataTransfer.files[0]);
  };
  $("play").onclick = async () => {
    await page.sound.start();   // in the click: the browser lets sound start only then
    page.resetClock();
    command("play");
  };
  $("pause").onclick = () => command("pause");
  $("stop").onclick = () => command("stop");
  $("prev").onclick = () => command("prev");
  $("next").onclick = () => command("next");
  $("wav").onclick = () => command("wav");
  $("volume").oninput = (e) => page.commands.push("volume " + e.target.value);
  window.mode13Player.take = (name, bytes) => {
    module = { name, bytes };
    buttons();
  };
  window.mode13Player.command = command;
})();

// show.js: the show page's controller: the photosensitivity notice and Start, the dialog's
// buttons on a touch screen, the control bar, the address's answers and scene, the end card
// ("Run it again") and the run-time error; the machine itself is page.js's (in its Worker where
// the browser allows it).
"use strict";
(() => {
  const page = window.mode13Page;
  const query = new URLSearchParams(location.search);
  const $ = (id) => document.getElementById(id);
  const stage = $("stage");
  page.attach(stage, $("screen"), $("overlay"));
  $("about").textContent = machinePath(true).text;
  if (["sharp", "nearest", "smooth"].includes(query.get("scale"))) page.scaling = query.get("scale");
  // The flash-safe mode starts on when asked for, or when the user prefers reduced motion.
  if (query.has("safe-flashes") || matchMedia("(prefers-reduced-motion: reduce)").matches) $("safe").checked = true;

  // The dialog's answers as keys ('1' or '2', '1' to '8') and as the options take them.
  const devices = { 1: "sb", 2: "gus" };
  const portOf = (key) => (0x200 + 16 * Number(key)).toString(16);
  // The answers in the keys typed before the first scene: the first card key, then the first
  // port key after it (the dialog passes over any other key).
  function typedAnswers(typed) {
    const d = typed.search(/[12]/);
    const p = d < 0 ? -1 : typed.slice(d + 1).search(/[1-8]/);
    return p < 0 ? null : { device: devices[typed[d]], port: portOf(typed[d + 1 + p]) };
  }
  // The answers the page's address gives (the dialog is not asked then); those of the run (as
  // typed), which the address shows and Page Up gives the run it starts.
  const given = { device: query.get("device") || "", port: query.get("port") || "" };
  let answers = given;

  // The program's options: the dialog's answers, the scene to start at, the flash-safe mode.
  // (A port without a card leaves both to the dialog; a scene without them runs ahead once
  // the dialog is answered.)
  function programArguments(scene, replayed) {
    const args = [];
    const a = replayed || given;
    if (a.device) args.push("--device", a.device);
    if (a.device && a.port) args.push("--port", a.port);
    if (scene) args.push("--scene", scene);
    if ($("safe").checked) args.push("--safe-flashes");
    return args;
  }

  // The address and title follow the scene shown, so that either can be copied to share it.
  function showScene(name) {
    if (query.has("test")) return;
    document.title = "mode13: " + name;
    if (!answers.device || !answers.port) return;
    const q = new URLSearchParams(location.search);
    q.set("device", answers.device);
    q.set("port", answers.port);
    q.set("scene", name);
    // (A flag stays a flag: "?safe-flashes", not "?safe-flashes=".)
    history.replaceState(null, "", "?" + q.toString().replace(/%2C/g, ",").replace(/(^|&)safe-flashes=(?=&|$)/, "$1safe-flashes"));
  }

  // A key for the program, as a key press brings it (the buttons on a touch screen).
  const press = (usage) => page.pressKey(usage);

  // Each run is a new instance of the program (a fresh machine and fresh memory).
  let restart = null;  // Page Up: the scene to start at when this run ends, with its answers
  // A run from the page's address (or "Run it again"); from Page Up, at `scene` with the
  // answers typed in the run before.
  function run(scene = query.get("scene") || "", replayed = null) {
    const errors = [];
    const started = performance.now();
    restart = null;
    answers = replayed || given;
    window.mode13Run = { started, firstPicture: null, exitCode: null, errors, scenes: [] };
    page.onReport = (kind, text) => {
      if (kind === "scene") {
        window.mode13Run.scenes.push({ name: text, at: performance.now() - started, machine: page.clockValue });
        $("answers").classList.remove("on");
        showScene(text);
      } else if (kind === "answers") {
        answers = typedAnswers(text) || answers;
      } else if (kind === "restart") {
        const [to, typed] = text.split(" ");
        answers = typedAnswers(typed || "") || answers;
        restart = to;
      }
      testReport(kind, text);
    };
    // The dialog's buttons, when it is not answered in advance and the screen is a touch one.
    const touch = matchMedia("(pointer: coarse)").matches || navigator.maxTouchPoints > 0;
    stage.classList.toggle("touch", touch);   // (the touch bar has its own full-screen button)
    $("answers").classList.toggle("on", touch && !(answers.device && answers.port) && !query.has("test"));
    const args = programArguments(scene, replayed);
    $("deviceAnswers").hidden = false;
    $("portAnswers").hidden = true;
    page.resetClock();
    page.keysOn = true;
    page.pictures = 0;
    page.onFirstPicture = () => { window.mode13Run.firstPicture = performance.now() - started; };
    $("end").classList.remove("on");
    soundShown();
    page.startProgram("mode13.js", "createMode13", {
      arguments: args,
      print: (line) => console.log(line),
      printErr: (line) => { errors.push(line); console.log(line); },
      onExit: (code) => ended(code),
      onAbort: (what) => { errors.push(String(what)); ended(-1); },
    }).catch((e) => { errors.push(String(e)); ended(-1); });
    stage.focus();
  }

  // The program's messages name its options; the page's user gave the address's parameters.
  const addressWords = (line) => line.replace(/ \(see mode13 --help\)$/, " (the address takes device=sb|gus, " +
    "port=210..280, scene=NAME, safe-flashes, scale=sharp|nearest|smooth)").replace(/--([a-z-]+)/g, "$1= in the address");

  function ended(code) {
    const r = window.mode13Run;
    if (r.exitCode !== null) return;
    r.exitCode = code;
    page.keysOn = false;
    page.dropSound();
    page.say("", 0);
    if (code === 0 && restart) {
      // Page Up: the scene before, from power-on, with the dialog answered as it was.
      run(restart, answers);
      return;
    }
    const problems = r.errors.filter((l) => !/^mode13: (warning|flash-safe|no sound)/.test(l));
    // The test mode always ends with a result: a run refused before it started (a wrong
    // device=, port= or scene=) or broken off gives its exit code and the reason, in the
    // address's terms.
    if (query.has("test") && !window.mode13Result) {
      const error = problems.map((l) => addressWords(l).replace(/^mode13: /, "")).join("\n") || "the program ended without a result";
      testReport("result", JSON.stringify({ exitCode: code, error }));
    }
    $("endText").textContent = code === 0 ? "The show has ended." : "The show stopped with an error (exit code " + code + ").";
    $("errorText").textContent = code === 0 ? "" : problems.map(addressWords).join("\n");
    $("end").classList.add("on");
    if (document.fullscreenElement) document.exitFullscreen();
  }

  $("full").onclick = () => { page.toggleFullscreen(); stage.focus(); };

  // While the browser holds the sound back, the bar says so with a button that asks again.
  const soundShown = () => {
    const held = page.sound.heldBack() && !page.paused;
    $("askSound").hidden = !held;
    $("soundState").textContent = held ? "The browser holds the sound back." :
      page.sound.why && page.sound.ctx === null && window.mode13Run ? "No sound: " + page.sound.why + "; the show runs silent." : "";
  };
  page.sound.onState = soundShown;
  $("askSound").onclick = () => { page.sound.askAgain(); stage.focus(); };
  setInterval(soundShown, 1000);

  // Touch: the dialog's answers as buttons (each types the key the dialog waits for), a tap on
  // the picture as a key for the show, and the front end's keys as a bar that shows on a tap
  // and hides after a few seconds. A mouse click only focuses the page.
  for (const b of document.querySelectorAll("#answers button")) {
    b.onclick = (e) => {
      e.stopPropagation();
      press(Number(b.dataset.key));
      if (b.parentElement.id === "deviceAnswers") {
        $("deviceAnswers").hidden = true;
        $("portAnswers").hidden = false;
      } else {
        $("answers").classList.remove("on");
      }
      stage.focus();
    };
  }
  let barTimer = 0;
  const showBar = () => {
    $("touchBar").classList.add("on");
    clearTimeout(barTimer);
    barTimer = setTimeout(() => $("touchBar").classList.remove("on"), 4000);
  };
  for (const b of document.querySelectorAll("#touchBar button[data-key]")) {
    b.onclick = (e) => { e.stopPropagation(); press(Number(b.dataset.key)); showBar(); };
  }
  $("touchFull").onclick = (e) => { e.stopPropagation(); page.toggleFullscreen(); showBar(); };
  $("touchBar").onpointerup = (e) => e.stopPropagation();
  $("screen").addEventListener("pointerup", (e) => {
    if (e.pointerType === "mouse") { stage.focus(); return; }
    if ($("answers").classList.contains("on")) return;
    press(44);  // Space: ends the running scene, as a key does
    showBar();
  });
  $("again").onclick = () => run();
  $("start").onclick = async () => {
    $("start").disabled = true;
    $("loading").textContent = "Starting…";
    await page.sound.start();
    soundShown();
    $("intro").style.display = "none";
    stage.classList.add("on");
    run();
  };

  // The virtual-time mode for tests (?test&device=..&port=..&keys=..&frames=..): no sound,
  // as fast as the machine allows; the hashes land in window.mode13Result.
  function testReport(kind, text) {
    if (kind === "result") {
      window.mode13Result = JSON.parse(text);
      window.mode13Result.pictures = page.testPictures || {};
      document.title = "mode13: test done";
    } else if (kind === "progress") {
      document.title = "mode13: " + text;
    }
  }
  if (query.has("test")) {
    $("intro").style.display = "none";
    stage.classList.add("on");
    run();
  }
})();

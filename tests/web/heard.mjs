// heard.mjs: what a listener heard of the card's sound over a stretch the checks listen to,
// from the page's counts at its start and end (the sound's timeline, web/sound-worklet.js):
// the card frames played and those that came too late to be played. More than one in a
// thousand too late is a gap a listener hears (a lost block of 256 frames is 6 ms).
export const kLateShare = 0.001;

// `a` and `b`: the page's sound counts ({played, late, time}) at the stretch's start and end.
export function heard(a, b) {
  const played = Math.round(b.played - a.played), late = Math.round(b.late - a.late);
  const seconds = b.time - a.time;
  const share = late / Math.max(1, played + late);
  return { played, late, seconds, share, ok: played > 0 && share <= kLateShare,
           text: `${played} card frames played and ${late} too late (${(share * 100).toFixed(3)}%) in ` +
                 `${seconds.toFixed(1)} s of the audio clock` };
}

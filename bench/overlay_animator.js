// The plain page's animation of the theme view: every 33 ms the next recorded
// spectrum frame goes onto the bars and the track's progress onto the bar and
// texts, each written only when its rounded value changed; the texts of the
// track are written again at every 2.5 s, as a polling cycle would.
// With `easing` the timer only stores the frame, and every animation frame eases
// each bar 0.35 of the way towards it, as the widget draws them.
// With `delivered` the frames come from the program hosting the page, through
// `window.deliverFrame`, instead of from the recording.
/* global frames, track, easing, delivered */
(() => {
  const bars = [...document.querySelectorAll('#visualizer [data-visualizer-bar]')];
  const progressBar = document.getElementById('progress-bar');
  const position = document.getElementById('progress-position');
  const duration = document.getElementById('progress-duration');
  const written = { levels: bars.map(() => null), progress: null, second: null };
  const clock = (s) => `${Math.floor(s / 60)}:${String(Math.floor(s) % 60).padStart(2, '0')}`;
  const started = performance.now();
  let tick = 0;
  let target = bars.map(() => 0);
  const shown = bars.map(() => 0);

  function draw(i, value) {
    const level = Math.round(value * 100) / 100;
    if (level !== written.levels[i]) bars[i].style.setProperty('--level', String(level));
    written.levels[i] = level;
  }

  function ease() {
    bars.forEach((_, i) => {
      shown[i] += (target[i] - shown[i]) * 0.35;
      draw(i, shown[i]);
    });
    requestAnimationFrame(ease);
  }

  function showTrack() {
    document.getElementById('song').textContent = track.name;
    document.getElementById('artist').textContent = track.artist;
    document.getElementById('play').style.display = 'none';
    document.getElementById('pause').style.display = 'inline';
    duration.textContent = clock(track.duration);
  }

  showTrack();
  document.getElementById('cover').src = track.artwork;
  setInterval(showTrack, 2500);
  function take(frame) {
    target = bars.map((_, i) => (frame[i] ?? 0) / 255);
    if (!easing) target.forEach((level, i) => draw(i, level));
    const seconds = Math.min(track.position + (performance.now() - started) / 1000, track.duration);
    const progress = Math.round((seconds / track.duration) * 500) / 500;
    if (progress !== written.progress) progressBar.style.setProperty('--progress', String(progress));
    written.progress = progress;
    if (Math.floor(seconds) !== written.second) position.textContent = clock(seconds);
    written.second = Math.floor(seconds);
  }
  if (delivered) window.deliverFrame = take;
  else setInterval(() => take(frames[tick++ % frames.length]), 33);
  if (easing) requestAnimationFrame(ease);
})();

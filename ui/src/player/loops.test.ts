import { afterEach, describe, expect, it } from 'vitest';

import { withFakeShell } from '../../tests/support/withFakeShell';
import { createThemeViewDriver, type ThemeViewDriver } from './driver';
import { ManualFrames } from '../../tests/support/frames';
import { trackEvent as track } from '../../tests/support/tracks';

// The frame loops on views in the document, driven frame by frame.
withFakeShell();

let frames: ManualFrames;
let driver: ThemeViewDriver;
let unmount: (() => void) | undefined;

function show(view: string): void {
  unmount?.();
  document.body.innerHTML = view;
  frames ??= new ManualFrames();
  driver ??= createThemeViewDriver({
    frames,
    now: frames.now,
    capture: { start: async () => 'synthetic', stop: async () => {} },
  });
  unmount = driver.mountView();
}

function fresh(view: string): void {
  frames = new ManualFrames();
  driver = undefined as unknown as ThemeViewDriver;
  unmount = undefined;
  show(view);
}

const el = (id: string) => document.getElementById(id)!;
const cssVar = (id: string, name: string) => el(id).style.getPropertyValue(name);

afterEach(() => {
  unmount?.();
  unmount = undefined;
  document.body.innerHTML = '';
});


describe('progress loop', () => {
  const VIEW = '<div id="progress-bar"></div><span id="progress-position">9:99</span><span id="progress-duration">9:99</span>';

  it.each([
    ['playing, 1.5 s after the event', { is_playing: true }, 1500, '0.158', '0:31', '3:20'],
    ['paused, 1.5 s after the event', { is_playing: false }, 1500, '0.15', '0:30', '3:20'],
    ['past the end', { position: 250 }, 0, '1', '3:20', '3:20'],
    ['at a negative position', { position: -5 }, 0, '0', '0:00', '3:20'],
    ['an hour long', { position: 3725, duration: 7200.5 }, 0, '0.518', '1:02:05', '2:00:00'],
    ['without a duration', { duration: null }, 1500, '0', '0:00', '0:00'],
    ['with a zero duration', { duration: 0 }, 1500, '0', '0:00', '0:00'],
    ['without a position', { position: null }, 1500, '0', '0:00', '0:00'],
  ])('%s: --progress %s, %s of %s', (_name, fields, after, progress, position, duration) => {
    fresh(VIEW);
    driver.fillTrack(track(fields));
    frames.frame(after);
    expect(cssVar('progress-bar', '--progress')).toBe(progress);
    expect(el('progress-position').textContent).toBe(position);
    expect(el('progress-duration').textContent).toBe(duration);
  });

  it('shows 0 and 0:00 before the first track event, and carries the position on between events', () => {
    fresh(VIEW);
    frames.frame();
    expect([cssVar('progress-bar', '--progress'), el('progress-position').textContent]).toEqual(['0', '0:00']);
    driver.fillTrack(track({ position: 0, duration: 100 }));
    frames.frames(63, 16); // 1.008 s
    expect([cssVar('progress-bar', '--progress'), el('progress-position').textContent]).toEqual(['0.01', '0:01']);
  });

  it('hides the bar while the times go on following the track; hides the times on their own', () => {
    fresh(VIEW);
    driver.state.barHidden = true;
    driver.state.timeHidden = false;
    driver.fillTrack(track());
    frames.frame();
    expect(el('progress-bar').style.display).toBe('none');
    expect([el('progress-position').style.display, el('progress-duration').style.display]).toEqual(['', '']);
    expect([el('progress-position').textContent, el('progress-duration').textContent]).toEqual(['0:30', '3:20']);
    frames.frames(94, 16); // 1.504 s
    expect(el('progress-position').textContent).toBe('0:31');
    // A hidden bar is not drawn.
    expect(cssVar('progress-bar', '--progress')).toBe('');
    driver.state.timeHidden = true;
    frames.frame();
    expect([el('progress-position').style.display, el('progress-duration').style.display]).toEqual(['none', 'none']);

    driver.state.barHidden = false;
    frames.frame();
    expect(el('progress-bar').style.display).toBe('');
    expect(cssVar('progress-bar', '--progress')).toBe('0.158');
    expect([el('progress-position').style.display, el('progress-duration').style.display]).toEqual(['none', 'none']);

    driver.state.timeHidden = false;
    frames.frame();
    expect(el('progress-position').style.display).toBe('');
  });

  it('asks for no frame while nothing it draws can move, and a track event wakes it', () => {
    fresh(VIEW);
    frames.frame();
    expect(frames.requested).toBe(0); // no track yet
    driver.fillTrack(track({ is_playing: false }));
    expect(frames.requested).toBe(1);
    frames.frame(5000);
    expect([el('progress-position').textContent, frames.requested]).toEqual(['0:30', 0]);
    frames.advance(60000);
    driver.fillTrack(track({ position: 40 }));
    frames.frame(1000);
    expect([el('progress-position').textContent, frames.requested]).toEqual(['0:41', 1]);
    // Played to its end, the bar stays full without frames.
    driver.fillTrack(track({ position: 199.5 }));
    frames.frames(40, 16);
    expect([cssVar('progress-bar', '--progress'), el('progress-position').textContent]).toEqual(['1', '3:20']);
    expect(frames.requested).toBe(0);
  });

  it.each<[string, Record<string, unknown>]>([
    ['another position', { position: 31 }],
    ['another play state', { is_playing: true }],
    ['another title', { title: 'Another Song' }],
    ['another duration', { duration: 180 }],
  ])('sleeps through the same paused track reported again, and wakes for %s', (_name, change) => {
    fresh(VIEW);
    const paused = { is_playing: false };
    driver.fillTrack(track(paused));
    frames.frames(10, 16);
    expect(frames.requested).toBe(0);
    for (let cycle = 0; cycle < 3; cycle++) {
      driver.fillTrack(track(paused));
      expect(frames.requested).toBe(0);
    }
    driver.fillTrack(track({ ...paused, ...change }));
    expect(frames.requested).toBeGreaterThan(0);
  });

  it('does not run for a view without a progress bar', () => {
    fresh('<span id="progress-position">x</span>');
    driver.fillTrack(track());
    frames.frame();
    expect(el('progress-position').textContent).toBe('x');
    expect(frames.requested).toBe(0);
  });
});

describe('visualizer loop', () => {
  const bars = (n: number) => Array.from({ length: n }, (_, i) => `<i data-visualizer-bar data-i="${i}"></i>`).join('');
  const levels = (id = 'visualizer') =>
    [...el(id).querySelectorAll<HTMLElement>('[data-visualizer-bar]')].map((b) => b.style.getPropertyValue('--level'));
  const full = Array.from({ length: 24 }, () => 255);

  it('keeps a theme\u2019s own bars when it has one per band, wherever they sit', () => {
    fresh(`<div id="visualizer"><div class="left">${bars(12)}</div><div class="right">${bars(12)}</div></div>`);
    driver.takeSpectrum(full);
    frames.frame();
    expect(el('visualizer').querySelectorAll('.left [data-visualizer-bar]')).toHaveLength(12);
    expect(levels()).toEqual(Array(24).fill('0.35'));
  });

  it('replaces every child with 24 span bars when the count differs, from the first frame with levels', () => {
    fresh(`<div id="visualizer"><p>legend</p>${bars(12)}</div>`);
    frames.frame();
    expect(el('visualizer').children).toHaveLength(13);
    driver.takeSpectrum(full);
    frames.frame();
    const children = [...el('visualizer').children];
    expect(children).toHaveLength(24);
    expect(children.every((c) => c.tagName === 'SPAN' && c.getAttribute('data-visualizer-bar') === '')).toBe(true);
  });

  it('eases each bar towards its level by 0.35 a frame and falls to zero 500 ms after the last frame', () => {
    fresh(`<div id="visualizer">${bars(24)}</div>`);
    const spectrum = Array.from({ length: 24 }, (_, i) => (i === 0 ? 255 : i === 1 ? 51 : 0));
    driver.takeSpectrum(spectrum);
    const seen: string[][] = [];
    for (let i = 0; i < 3; i++) {
      frames.frame(16);
      seen.push(levels().slice(0, 3));
    }
    // 0.35, 0.5775, 0.725 of 1 and of 0.2
    expect(seen).toEqual([
      ['0.35', '0.07', '0'],
      ['0.58', '0.12', '0'],
      ['0.73', '0.15', '0'],
    ]);
    frames.frame(500 - 48); // exactly 500 ms: still fresh
    const fresh500 = Number(levels()[0]);
    frames.frame(1);
    expect(Number(levels()[0])).toBeLessThan(fresh500);
    frames.frames(40);
    expect(levels().slice(0, 2)).toEqual(['0', '0']);
  });

  it('writes a bar only when its value in hundredths changes', () => {
    fresh(`<div id="visualizer">${bars(24)}</div>`);
    const writes = [...el('visualizer').querySelectorAll<HTMLElement>('[data-visualizer-bar]')].map((bar) => {
      const seen: string[] = [];
      const write = bar.style.setProperty.bind(bar.style);
      bar.style.setProperty = (name: string, value: string | null, priority?: string) => {
        seen.push(`${name}=${value}`);
        write(name, value, priority);
      };
      return seen;
    });
    // Bar 0 rises to 1 and stays there, bar 1 holds 0.2, the rest stay at 0.
    const spectrum = Array.from({ length: 24 }, (_, i) => (i === 0 ? 255 : i === 1 ? 51 : 0));
    for (let i = 0; i < 40; i++) {
      if (i % 2 === 0) driver.takeSpectrum(spectrum);
      frames.frame(16);
    }
    const distinct = (seen: string[]) => seen.length === new Set(seen).size;
    expect(writes[0]!.at(-1)).toBe('--level=1');
    expect(writes[1]!.at(-1)).toBe('--level=0.2');
    expect(writes.slice(0, 2).every(distinct)).toBe(true);
    expect(writes[0]!.length).toBeLessThan(20);
    expect(writes.slice(2)).toEqual(Array(22).fill(['--level=0']));
  });

  it('hides the visualizer and leaves its bars as they are while hidden', () => {
    fresh(`<div id="visualizer">${bars(24)}</div>`);
    driver.state.visualizerHidden = true;
    driver.takeSpectrum(full);
    frames.frame();
    expect(el('visualizer').style.display).toBe('none');
    expect(levels()[0]).toBe('');
    driver.state.visualizerHidden = false;
    frames.frame();
    expect([el('visualizer').style.display, levels()[0]]).toEqual(['', '0.35']);
  });

  it('carries the levels into a new view at once', () => {
    fresh(`<div id="visualizer">${bars(24)}</div>`);
    driver.takeSpectrum(full);
    frames.frames(30);
    show(`<div id="visualizer">${bars(3)}</div>`);
    frames.frame();
    expect(levels()).toHaveLength(24);
    expect(levels()[0]).toBe('0.35');
  });

  it('asks for no frame once the bars rest at zero, and a spectrum frame wakes it where it left off', () => {
    fresh(`<div id="visualizer">${bars(24)}</div>`);
    frames.frame();
    expect(frames.requested).toBe(0); // no levels yet: nothing to draw
    driver.takeSpectrum(full);
    expect(frames.requested).toBe(1);
    frames.frames(3);
    frames.frame(500);
    let awake = 0;
    while (frames.requested > 0 && awake < 200) {
      frames.frame();
      awake++;
    }
    expect(levels()).toEqual(Array(24).fill('0'));
    expect(awake).toBeGreaterThan(10); // it glided down before it slept
    expect(frames.requested).toBe(0);
    frames.advance(5000);
    driver.takeSpectrum(full);
    frames.frames(2);
    expect(levels()).toEqual(Array(24).fill('0.58'));
    expect(frames.requested).toBe(1);
  });

  it('keeps running on zero levels while a bar is still above zero', () => {
    fresh(`<div id="visualizer">${bars(24)}</div>`);
    driver.takeSpectrum(full);
    frames.frames(2);
    driver.takeSpectrum(Array(24).fill(0));
    frames.frame();
    expect([levels()[0], frames.requested]).toEqual(['0.38', 1]);
  });

  it.each([[null], ['frame'], [{ 0: 255 }]])('ignores a spectrum payload %j', (payload) => {
    fresh(`<div id="visualizer">${bars(24)}</div>`);
    driver.takeSpectrum(payload);
    frames.frame();
    expect(driver.state.spectrum.levels).toEqual([]);
    expect(levels()[0]).toBe('');
  });
});

describe('title scroll loop', () => {
  /** jsdom lays nothing out: give the title and its box their widths. */
  function widths(text: number, box: number, boxId = 'track'): void {
    Object.defineProperty(el('song'), 'scrollWidth', { configurable: true, get: () => text });
    Object.defineProperty(el(boxId), 'clientWidth', { configurable: true, get: () => box });
  }
  const VIEW = '<div id="footer" style="display:flex"><div id="track"><span id="song" style="color:red">t</span></div></div>';

  it.each([
    [150, 300, false],
    [151, 300, true],
    [400, 0, false],
  ])('a %s px title in a %s px box scrolls: %s', (text, box, scrolls) => {
    fresh(VIEW);
    widths(text, box);
    frames.frames(3, 100);
    expect(el('song').style.transform !== '').toBe(scrolls);
    expect(el('footer').style.alignItems).toBe(scrolls ? 'unset' : 'center');
    expect(el('song').style.alignItems).toBe(scrolls ? 'start' : 'center');
    expect(el('footer').style.display).toBe('flex');
  });

  it('moves 70 px a second to the left and comes back in from the right past the end', () => {
    fresh(VIEW);
    widths(200, 300);
    frames.frame(0);
    expect(el('song').style.transform).toBe('translate3d(0px, 0, 0)');
    expect(el('song').style.willChange).toBe('transform');
    frames.frame(1000);
    expect(el('song').style.transform).toBe('translate3d(-70px, 0, 0)');
    // -140, -210, then -280: past -(200 + 50), so back at 300 + 50.
    frames.frame(1000);
    frames.frame(1000);
    frames.frame(1000);
    expect(el('song').style.transform).toBe('translate3d(350px, 0, 0)');
  });

  it('drops the title\u2019s inline style once it fits again, keeping the offset for the next long title', () => {
    fresh(VIEW);
    widths(200, 300);
    frames.frame(0);
    frames.frame(1000);
    widths(100, 300);
    frames.frame(1000);
    expect(el('song').getAttribute('style')).toBe('align-items: center;');
    widths(200, 300);
    frames.frame(1000);
    expect(el('song').style.transform).toBe('translate3d(-140px, 0, 0)');
  });

  it('uses the title\u2019s parent as its box without a track, touching no alignment', () => {
    fresh('<div id="box"><span id="song">t</span></div>');
    widths(200, 300, 'box');
    frames.frame(0);
    frames.frame(1000);
    expect(el('song').getAttribute('style')).toBe('will-change: transform; transform: translate3d(-70px, 0, 0);');
  });
});

describe('views', () => {
  it('run at most one loop of each kind, and none for a view without its element', () => {
    fresh('<div id="progress-bar"></div><span id="song"></span><div id="visualizer"></div>');
    expect(frames.requested).toBe(3);
    show('<div id="progress-bar"></div>');
    expect(frames.requested).toBe(1);
    unmount?.();
    unmount = undefined;
    expect(frames.requested).toBe(0);
  });

  it('shows a view with none of the ids unchanged', () => {
    fresh('<section class="x"><p>hello</p></section>');
    driver.fillTrack(track({ thumbnail: 'https://img.example/a.jpg' }));
    driver.takeSpectrum(Array(24).fill(9));
    frames.frames(5);
    expect(document.body.innerHTML).toBe('<section class="x"><p>hello</p></section>');
  });
});

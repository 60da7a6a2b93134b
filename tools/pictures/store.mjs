// Draws the theme store's built-in pictures: five abstract sample covers and
// the blue-and-orange backdrop of the detail page's preview. Run once by hand
// (needs Debian's `webp` for cwebp); the WebP files are committed.
//
//   node tools/pictures/store.mjs ui/src/assets/pictures

import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const out = process.argv[2] ?? 'ui/src/assets/pictures';

const hex = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16));
const mix = (a, b, t) => a.map((v, i) => v + (b[i] - v) * t);
const smooth = (t) => t * t * (3 - 2 * t);
const clamp = (v) => Math.max(0, Math.min(1, v));

// A small deterministic generator, so a run draws the same pictures again.
function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** Writes `width` × `height` pixels of `shade(u, v)` (u, v in [0, 1]) as a WebP file. */
function picture(name, width, height, shade) {
  const header = Buffer.from(`P6\n${width} ${height}\n255\n`);
  const pixels = Buffer.alloc(width * height * 3);
  const grain = random(width * 31 + height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const [r, g, b] = shade(x / (width - 1), y / (height - 1));
      // A touch of grain keeps wide gradients from banding.
      const n = (grain() - 0.5) * 3;
      const at = (y * width + x) * 3;
      pixels[at] = Math.round(Math.max(0, Math.min(255, r + n)));
      pixels[at + 1] = Math.round(Math.max(0, Math.min(255, g + n)));
      pixels[at + 2] = Math.round(Math.max(0, Math.min(255, b + n)));
    }
  }
  const dir = mkdtempSync(join(tmpdir(), 'pictures-'));
  try {
    const ppm = join(dir, `${name}.ppm`);
    writeFileSync(ppm, Buffer.concat([header, pixels]));
    execFileSync('cwebp', ['-quiet', '-q', '82', '-m', '6', ppm, '-o', join(out, `${name}.webp`)]);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** Soft coloured lights over a base colour. */
function lights(base, spots) {
  return (u, v) => {
    let colour = base;
    for (const { x, y, r, c, a = 1 } of spots) {
      const d = Math.hypot(u - x, v - y) / r;
      colour = mix(colour, c, a * smooth(clamp(1 - d)));
    }
    return colour;
  };
}

/** Concentric rings around a centre, fading between two colours. */
function rings(a, b, cx, cy, count) {
  return (u, v) => {
    const d = Math.hypot(u - cx, v - cy);
    const wave = 0.5 + 0.5 * Math.cos(d * count * Math.PI * 2);
    return mix(mix(a, b, clamp(d * 1.2)), b, smooth(wave) * 0.35);
  };
}

/** Diagonal bands, softened. */
function bands(colours, angle) {
  const cos = Math.cos(angle);
  const sin = Math.sin(angle);
  return (u, v) => {
    const t = clamp((u * cos + v * sin + 1) / 2.2) * (colours.length - 1);
    const i = Math.min(colours.length - 2, Math.floor(t));
    return mix(colours[i], colours[i + 1], smooth(t - i));
  };
}

const covers = [
  // 1: a harbour at dusk: glassy teal with a warm low sun.
  [900, lights(hex('#0b3a4a'), [
    { x: 0.7, y: 0.62, r: 0.38, c: hex('#f2a65a') },
    { x: 0.2, y: 0.25, r: 0.6, c: hex('#1d7f8c'), a: 0.8 },
    { x: 0.5, y: 1.0, r: 0.5, c: hex('#06202b'), a: 0.9 },
  ])],
  // 2: a slow orbit: violet rings.
  [1900, rings(hex('#f6d6ff'), hex('#2a124d'), 0.42, 0.46, 5)],
  // 3: a paper comet: cream with a bright streak.
  [950, (u, v) => {
    const streak = smooth(clamp(1 - Math.abs(v - (0.2 + u * 0.55)) / (0.04 + u * 0.12)));
    const head = smooth(clamp(1 - Math.hypot(u - 0.82, v - 0.65) / 0.14));
    return mix(mix(hex('#efe6d4'), hex('#2b4c7e'), streak * 0.85), hex('#ff7a45'), head);
  }],
  // 4: a borrowed summer: sun-bleached bands.
  [600, bands([hex('#ffd166'), hex('#f78c6b'), hex('#ef476f'), hex('#118ab2')], 0.9)],
  // 5: velvet static: deep red lights on near-black.
  [950, lights(hex('#140a12'), [
    { x: 0.3, y: 0.35, r: 0.45, c: hex('#8e1b3a') },
    { x: 0.75, y: 0.7, r: 0.4, c: hex('#d9466f'), a: 0.85 },
    { x: 0.6, y: 0.15, r: 0.25, c: hex('#f0b3c4'), a: 0.6 },
  ])],
];

covers.forEach(([size, shade], i) => picture(`sample-cover-${i + 1}`, size, size, shade));

// The backdrop: a wide blue field with an orange glow rising from the lower right.
picture('sequoia-light', 2133, 1184, (u, v) => {
  const sky = mix(hex('#9cc7f0'), hex('#2c5fa8'), smooth(clamp(v * 1.1)));
  const wave = 0.62 + 0.12 * Math.sin(u * Math.PI * 1.6 + 0.6);
  const glow = smooth(clamp(1 - Math.abs(v - wave) / 0.3)) * smooth(clamp(u * 1.3 - 0.1));
  const ember = smooth(clamp(1 - Math.hypot((u - 0.85) * 1.2, v - 0.9) / 0.55));
  return mix(mix(sky, hex('#f39a4c'), glow * 0.75), hex('#ffcf8a'), ember * 0.6);
});

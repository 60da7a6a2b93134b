#!/usr/bin/env node
// Draws the wizard's three theme preview pictures (our own drawings of each
// theme's layout) in Debian's chromium and writes them as WebP with cwebp
// (Debian package `webp`). Run by hand when a drawing changes; the pictures
// are committed under ui/public/wizard/.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(new URL('../ui/package.json', import.meta.url));
const { chromium } = require('playwright-core');
const out = new URL('../ui/public/wizard/', import.meta.url).pathname;

const bars = (count, heights) =>
  Array.from({ length: count }, (_, i) => `<i style="height:${heights[i % heights.length]}%"></i>`).join('');
const LEVELS = [35, 60, 85, 70, 45, 90, 65, 40, 75, 55, 30, 80];

const COMMON = `
  * { box-sizing: border-box; margin: 0; }
  html, body { background: transparent; }
  .card { background: #1c1917; color: #fafaf9; display: flex; overflow: hidden; }
  .cover { background: linear-gradient(135deg, #f59e0b, #b45309 55%, #44403c); flex-shrink: 0; }
  .line { background: #fafaf9; border-radius: 999px; }
  .muted { background: #78716c; border-radius: 999px; }
  .bars { display: flex; align-items: flex-end; gap: 6px; }
  .bars i { display: block; flex: 1; background: #f59e0b; border-radius: 3px; }
  .progress { background: #44403c; border-radius: 999px; overflow: hidden; }
  .progress > b { display: block; height: 100%; width: 42%; background: #fafaf9; }
  .buttons { display: flex; gap: 14px; }
  .buttons span { background: #44403c; border-radius: 10px; }`;

const PICTURES = [
  {
    // A framed card: square cover, title and artist, progress with times, the playback buttons.
    name: 'theme-classical',
    width: 676,
    height: 256,
    html: `
      <div class="card" style="width:676px;height:256px;border-radius:28px;padding:28px;gap:32px">
        <div class="cover" style="width:200px;height:200px;border-radius:20px"></div>
        <div style="flex:1;display:flex;flex-direction:column;justify-content:space-between;padding:6px 0">
          <div style="display:flex;flex-direction:column;gap:16px">
            <div class="line" style="width:70%;height:24px"></div>
            <div class="muted" style="width:45%;height:18px"></div>
          </div>
          <div style="display:flex;flex-direction:column;gap:10px">
            <div class="progress" style="height:8px"><b></b></div>
            <div style="display:flex;justify-content:space-between">
              <div class="muted" style="width:44px;height:12px"></div><div class="muted" style="width:44px;height:12px"></div>
            </div>
          </div>
          <div class="buttons">
            <span style="width:52px;height:40px"></span><span style="width:52px;height:40px;background:#fafaf9"></span>
            <span style="width:52px;height:40px"></span>
          </div>
        </div>
      </div>`,
  },
  {
    // A long rounded bar: round cover, title and artist, a wide spectrum, a thin progress line at its foot.
    name: 'theme-quavely',
    width: 896,
    height: 256,
    html: `
      <div class="card" style="width:896px;height:256px;border-radius:128px;padding:28px 56px 28px 28px;gap:36px;align-items:center;position:relative">
        <div class="cover" style="width:200px;height:200px;border-radius:50%"></div>
        <div style="width:240px;display:flex;flex-direction:column;gap:16px">
          <div class="line" style="width:100%;height:26px"></div>
          <div class="muted" style="width:60%;height:18px"></div>
        </div>
        <div class="bars" style="flex:1;height:120px">${bars(16, LEVELS)}</div>
        <div class="progress" style="position:absolute;left:264px;right:96px;bottom:30px;height:6px"><b></b></div>
      </div>`,
  },
  {
    // A square: the cover filling its top, title and artist beneath, then the progress.
    name: 'theme-square',
    width: 400,
    height: 400,
    html: `
      <div class="card" style="width:400px;height:400px;border-radius:36px;padding:28px;flex-direction:column;gap:20px">
        <div class="cover" style="width:100%;height:220px;border-radius:22px"></div>
        <div style="display:flex;flex-direction:column;gap:12px">
          <div class="line" style="width:75%;height:22px"></div>
          <div class="muted" style="width:50%;height:16px"></div>
        </div>
        <div class="progress" style="height:8px;margin-top:auto"><b></b></div>
      </div>`,
  },
];

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
const work = mkdtempSync(join(tmpdir(), 'wizard-pictures-'));
try {
  for (const picture of PICTURES) {
    const page = await browser.newPage({ viewport: { width: picture.width, height: picture.height } });
    await page.setContent(`<!doctype html><style>${COMMON}</style>${picture.html}`);
    const png = join(work, `${picture.name}.png`);
    await page.screenshot({ path: png, omitBackground: true });
    await page.close();
    execFileSync('cwebp', ['-quiet', '-q', '90', '-alpha_q', '100', png, '-o', join(out, `${picture.name}.webp`)]);
    console.log(`${picture.name}.webp ${picture.width} × ${picture.height}`);
  }
} finally {
  await browser.close();
  rmSync(work, { recursive: true, force: true });
}

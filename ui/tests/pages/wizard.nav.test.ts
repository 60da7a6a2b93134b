// The wizard's navigation bar: its dots and pill on each platform, the pill's
// two-edge motion forward and backward on the pages' clock, no motion for a
// page opened directly, the buttons at both ends, and the permission page
// giving way off macOS.

import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import type { App } from './support/app';
import { navStep, openWizard, pill, shownStep, type Edges } from './wizardScene';

interface Track {
  width: number;
  /** Each dot's kind and size. */
  dots: string[];
  checks: number;
  /** Whether the final dot is lit. */
  lit: boolean;
  /** How far the track's middle is from the bar's. */
  offCentre: number;
}

function track(page: Page): Promise<Track> {
  return page.locator('[data-track]').evaluate((el) => ({
    width: el.getBoundingClientRect().width,
    dots: [...el.querySelectorAll('[data-dot]')].map((dot) => `${dot.getAttribute('data-kind')} ${dot.getBoundingClientRect().width}`),
    checks: el.querySelectorAll('[data-dot] svg').length,
    lit: el.querySelector('[data-kind="final"]')!.getAttribute('data-lit') === 'true',
    offCentre: (() => {
      const box = el.getBoundingClientRect();
      const bar = el.closest('[data-wizard-nav]')!.getBoundingClientRect();
      return Math.abs(box.left + box.width / 2 - (bar.left + bar.width / 2));
    })(),
  }));
}

const span = ({ left, right }: Edges, width: number) => [left, width - right];

describe('the step track', () => {
  it.each([
    ['macos', '/wizard/step-1', 242, 9, 6, [0, 26]],
    ['macos', '/wizard/step-5', 242, 9, 6, [138, 156]],
    ['macos', '/wizard/step-8', 242, 9, 6, [216, 242]],
    ['linux', '/wizard/step-1', 216, 8, 5, [0, 26]],
    ['linux', '/wizard/step-5', 216, 8, 5, [112, 130]],
  ])('on %s at %s', async (platform, route, width, count, finalStep, covered) => {
    const { page } = await openWizard({ platform, route });
    await navStep(page);
    const shown = await track(page);
    expect(shown.width).toBe(width);
    expect(shown.dots).toEqual(
      Array.from({ length: count }, (_, i) => (i + 1 === finalStep ? 'final 18' : i + 1 < finalStep ? 'done 10' : 'optional 10')),
    );
    expect(shown.checks).toBe(1);
    expect(shown.lit).toBe(route === '/wizard/step-5');
    // The final step's "Connect Twitch" beside the check does not push the track aside.
    expect(shown.offCentre).toBeLessThan(1);
    expect(span(await pill(page), width)).toEqual(covered);
  });
});

/** The pill's edges sampled every 16 ms of the pages' clock for `ms`. */
async function sample(app: App, page: Page, ms: number): Promise<Edges[]> {
  const seen: Edges[] = [];
  for (let at = 0; at < ms; at += 16) {
    await app.clock!.runFor(16);
    seen.push(await pill(page));
  }
  return seen;
}

/** The sample at which an edge first left where it stood. */
const firstMove = (seen: Edges[], edge: keyof Edges) => seen.findIndex((s) => s[edge] !== seen[0][edge]);

describe('the pill\'s motion', () => {
  it.each<[string, string, string, 'left' | 'right', Edges, Edges]>([
    // From the welcome page to the music page: the right edge leads.
    ['forward', '/wizard/step-1', '[data-next]', 'right', { left: 0, right: 216 }, { left: 26, right: 190 }],
    // Back from the provider page to the music page: the left edge leads.
    ['backward', '/wizard/step-3', '[data-back]', 'left', { left: 52, right: 164 }, { left: 26, right: 190 }],
  ])('%s: the leading edge starts at once, the other 120 ms later, both over 350 ms', async (_name, route, button, leading, from, to) => {
    const { app, page } = await openWizard({ route, clock: true });
    await navStep(page);
    expect(await pill(page)).toEqual(from);

    await page.locator(button).click();
    await shownStep(page, 2);
    const seen = [await pill(page), ...(await sample(app, page, 800))];
    // Placed where the previous page left it until the motion starts.
    expect(seen[0]).toEqual(from);
    const trailing = leading === 'left' ? 'right' : 'left';
    const lead = firstMove(seen, leading);
    const trail = firstMove(seen, trailing);
    expect(lead).toBeGreaterThan(0);
    // 120 ms at 16 ms a sample: seven or eight samples apart.
    expect(trail - lead).toBeGreaterThanOrEqual(7);
    expect(trail - lead).toBeLessThanOrEqual(8);
    // Each edge takes 350 ms: it reaches its place 21 or 22 samples after it set off.
    const arrives = (edge: keyof Edges) => seen.findIndex((s) => s[edge] === to[edge]);
    expect(arrives(leading) - lead).toBeGreaterThanOrEqual(21);
    expect(arrives(leading) - lead).toBeLessThanOrEqual(23);
    expect(arrives(trailing) - trail).toBeGreaterThanOrEqual(21);
    expect(arrives(trailing) - trail).toBeLessThanOrEqual(23);
    expect(seen.at(-1)).toEqual(to);
  });

  it('lights the final dot once the pill stands on it, and puts it out as the pill leaves', async () => {
    const { app, page } = await openWizard({ platform: 'linux', route: '/wizard/step-4', clock: true });
    await navStep(page);
    const lit = () => page.locator('[data-kind="final"]').getAttribute('data-lit');
    await page.locator('[data-next]').click();
    await shownStep(page, 5);
    expect(await lit()).toBe('false');
    await sample(app, page, 800);
    expect(await lit()).toBe('true');

    await page.locator('[data-connect-twitch]').click();
    await shownStep(page, 6);
    await sample(app, page, 800);
    expect(await lit()).toBe('false');
  });

  it('does not move on a page opened directly: the pill stands on that page\'s step', async () => {
    const { app, page } = await openWizard({ route: '/wizard/step-4', clock: true });
    await navStep(page);
    const seen = [await pill(page), ...(await sample(app, page, 600))];
    expect(new Set(seen.map((s) => `${s.left} ${s.right}`))).toEqual(new Set(['78 138']));
  });

  it('follows the page shown last, step by step', async () => {
    const { page } = await openWizard({ route: '/wizard/step-2' });
    await navStep(page);
    for (const step of [3, 4, 5]) {
      await page.locator('[data-next]').click();
      await shownStep(page, step);
    }
    await page.locator('[data-back]').click();
    await shownStep(page, 4);
    await expect.poll(() => pill(page)).toEqual({ left: 78, right: 138 });
  });
});

describe('the bar\'s buttons', () => {
  interface Ends {
    back: boolean;
    next: boolean;
    finish: boolean;
    actions: string[];
  }
  const ends = (page: Page): Promise<Ends> =>
    page.locator('[data-wizard-nav]').evaluate((nav) => ({
      back: getComputedStyle(nav.querySelector('[data-back]')!).visibility === 'visible',
      next: nav.querySelector('[data-next]') !== null,
      finish: nav.querySelector('[data-finish]') !== null,
      actions: [...nav.querySelectorAll<HTMLElement>('[data-connect-twitch]')].map((b) => b.innerText.trim()),
    }));

  it.each<[string, string, Ends]>([
    ['the welcome step: no back arrow, a forward arrow', '/wizard/step-1', { back: false, next: true, finish: false, actions: [] }],
    ['a middle step', '/wizard/step-3', { back: true, next: true, finish: false, actions: [] }],
    ['the final step: the check and "Connect Twitch"', '/wizard/step-5', { back: true, next: false, finish: true, actions: ['Connect Twitch'] }],
    ['an optional step', '/wizard/step-6', { back: true, next: true, finish: false, actions: [] }],
    ['the last step: the check alone', '/wizard/step-8', { back: true, next: false, finish: true, actions: [] }],
  ])('%s', async (_name, route, expected) => {
    const { page } = await openWizard({ route });
    await navStep(page);
    expect(await ends(page)).toEqual(expected);
  });

  it.each(['/wizard/step-5', '/wizard/step-8'])('the check on %s closes the wizard window alone', async (route) => {
    const { app, page } = await openWizard({ route });
    await navStep(page);
    await page.locator('[data-finish]').click();
    await expect.poll(() => app.calls({ cmd: 'window|close' }).map((c) => c.label)).toEqual(['wizard']);
    expect(app.core.openLabels()).toEqual([]);
  });

  it('"Connect Twitch" on the final step leads on to the sign-up step', async () => {
    const { page } = await openWizard({ route: '/wizard/step-5' });
    await navStep(page);
    await page.locator('[data-connect-twitch]').click();
    await expect.poll(() => page.evaluate(() => location.pathname)).toBe('/wizard/step-6');
    await shownStep(page, 7);
  });

  it('the forward arrow on macOS goes from the appearance step to the permission page, elsewhere to the final step', async () => {
    for (const [platform, next] of [['macos', '/wizard/audio-permission'], ['linux', '/wizard/step-5']]) {
      const { app, page } = await openWizard({ platform, route: '/wizard/step-4' });
      await navStep(page);
      await page.locator('[data-next]').click();
      await expect.poll(() => page.evaluate(() => location.pathname)).toBe(next);
      await app.close();
    }
  });
});

describe('the permission page', () => {
  it('stays on macOS, its heading numbered 4', async () => {
    const { page } = await openWizard({ platform: 'macos', route: '/wizard/audio-permission' });
    await shownStep(page, 5);
    expect(await page.locator('[data-heading]').textContent()).toBe('Step 4 · Permission');
    expect(await page.locator('[data-notes] li').count()).toBe(3);
  });

  it('elsewhere gives way to the final step, numbered 4, without a history entry', async () => {
    const { page } = await openWizard({ platform: 'linux', route: '/wizard/audio-permission' });
    await expect.poll(() => page.evaluate(() => location.pathname)).toBe('/wizard/step-5');
    await shownStep(page, 5);
    expect(await page.locator('[data-heading]').textContent()).toBe('Step 4 · Done!');
    // The router's entry took the permission page's place: nothing to go back to.
    expect(await page.evaluate(() => history.state)).toMatchObject({ back: null, current: '/wizard/step-5', replaced: true });
  });
});

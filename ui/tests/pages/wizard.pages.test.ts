// Every step of the wizard as the window shows it, in English and French:
// the heading's number, every text in the window's language, nothing cut
// off; the screenshots go to QUAVELY_ARTIFACTS when it is set.

import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { describe, expect, it } from 'vitest';

import en from '../../src/locales/en.json';
import fr from '../../src/locales/fr.json';
import { cutOff } from './settingsScene';
import { entered, openWizard, pageTexts } from './wizardScene';

const ENGLISH = Object.values(en as Record<string, string>);
const FRENCH = Object.values(fr as Record<string, string>);

/** Texts of the page that only an English message holds. */
const untranslated = (texts: string[]) =>
  texts.filter((text) => text.length >= 4 && ENGLISH.some((m) => m.includes(text)) && !FRENCH.some((m) => m.includes(text)));

const THEMES = ['classical', 'quavely', 'square'].map((slug, i) => ({
  id: i + 1,
  slug,
  name: slug[0]!.toUpperCase() + slug.slice(1),
  is_new: false,
  variants: [1, 2, 3].map((n) => ({
    id: `${slug}-${n}`,
    slug: `v${n}`,
    name: `Variant ${n}`,
    view: '<div id="container"></div>',
    css_variables: `--container-background: ${['#b45309', '#1e3a8a', '#14532d'][n - 1]};`,
  })),
}));

// [route, heading in English, heading in French]
const STEPS: [string, string | null, string | null][] = [
  ['/wizard/step-1', null, null],
  ['/wizard/step-2', 'Step 1 · Music', 'Étape 1 · Musique'],
  ['/wizard/step-3', 'Step 2 · Provider', 'Étape 2 · Musique'],
  ['/wizard/step-4', 'Step 3 · Appearance', 'Étape 3 · Apparence'],
  ['/wizard/audio-permission', 'Step 4 · Permission', 'Étape 4 · Autorisation'],
  ['/wizard/step-5', 'Step 5 · Done!', 'Étape 5 · Terminé !'],
  ['/wizard/step-6', 'Step 6 · Sign Up', 'Étape 6 · Inscription'],
  ['/wizard/step-7', 'Step 7 · Twitch Connect', 'Étape 7 · Connexion Twitch'],
  ['/wizard/step-8', 'Step 8 · Streaming', 'Étape 8 · Streaming'],
];

describe.each(['en', 'fr'])('the steps in %s', (language) => {
  it.each(STEPS)('%s', async (route, english, french) => {
    const { app, page } = await openWizard({
      route,
      language: language === 'fr' ? 'fr' : undefined,
      stored: { themeSlug: 'quavely', themeVariantId: 'quavely-2', view: '<div></div>' },
      accountSetup: (service) => service.route('GET', '/api/theme', { body: { data: THEMES } }),
    });
    await page.locator('[data-wizard-nav]').waitFor();
    await expect.poll(() => page.evaluate(() => document.documentElement.lang)).toBe(language);
    if (route === '/wizard/step-4') await page.locator('[data-swatch]').first().waitFor();
    if (route === '/wizard/step-7') await page.locator('[data-state="signed-out"]').waitFor();
    if (route === '/wizard/step-8') await page.locator('[data-capture-picture]').waitFor();
    await entered(page, app);

    const heading = language === 'fr' ? french : english;
    expect(await page.locator('[data-heading]').allTextContents()).toEqual(heading === null ? [] : [heading]);
    const texts = await pageTexts(page);
    if (language === 'fr') expect(untranslated(texts)).toEqual([]);
    else expect(texts.length).toBeGreaterThanOrEqual(2);

    const cut = await cutOff(page);
    const artifacts = process.env.QUAVELY_ARTIFACTS;
    if (artifacts) {
      mkdirSync(artifacts, { recursive: true });
      await page.screenshot({ path: join(artifacts, `wizard-${route.split('/').pop()}-${language}.png`) });
    }
    expect(cut).toEqual([]);
  });
});

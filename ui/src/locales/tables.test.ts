import { describe, expect, it } from 'vitest';
import { createI18n } from 'vue-i18n';

import enJson from './en.json';
import frJson from './fr.json';
import { LANGUAGES } from './keys';

type Table = Record<string, string>;
const en: Table = enJson;
const fr: Table = frJson;
const TABLES: Record<string, Table> = { en, fr };
const KEY_COUNT = 205;

const PLURAL_KEYS = new Set(['{count} colors', '{count} variants available']);
// English entries whose text differs from their key.
const EN_OWN_TEXT = new Set([
  ...PLURAL_KEYS,
  'Select your preferred streaming service, choosing between Apple Music and Spotify for seamless listening.',
]);

type Part = { text: string } | { name: string };

/**
 * Reads a message the way vue-i18n's compiler does for the subset the tables
 * may use: text, `{name}`, `{'literal'}` and ` | ` between plural forms.
 * Anything else the compiler would treat specially (`@`, a stray brace) is
 * an error here, so a text that would not show as written is caught.
 */
function parseMessage(message: string): Part[][] {
  const forms: Part[][] = [[]];
  let text = '';
  const flush = () => {
    if (text) forms[forms.length - 1].push({ text });
    text = '';
  };
  let i = 0;
  while (i < message.length) {
    const ch = message[i];
    if (ch === '{') {
      const literal = /^\{\s*'([^']*)'\s*\}/.exec(message.slice(i));
      const named = /^\{\s*([A-Za-z0-9_$-]+)\s*\}/.exec(message.slice(i));
      if (literal) {
        text += literal[1];
        i += literal[0].length;
      } else if (named) {
        flush();
        forms[forms.length - 1].push({ name: named[1] });
        i += named[0].length;
      } else {
        throw new Error(`unreadable brace at ${i} in ${JSON.stringify(message)}`);
      }
    } else if (ch === '|') {
      text = text.trimEnd();
      flush();
      forms.push([]);
      i += 1;
      while (message[i] === ' ') i += 1;
    } else if (ch === '}' || ch === '@') {
      throw new Error(`unescaped "${ch}" at ${i} in ${JSON.stringify(message)}`);
    } else {
      text += ch;
      i += 1;
    }
  }
  flush();
  return forms;
}

const namesOf = (form: Part[]) =>
  [...new Set(form.flatMap((part) => ('name' in part ? [part.name] : [])))].sort();

const render = (form: Part[], values: Record<string, unknown>) =>
  form.map((part) => ('name' in part ? String(values[part.name]) : part.text)).join('');

describe('message tables', () => {
  it('have the same keys in every language', () => {
    expect(Object.keys(en)).toHaveLength(KEY_COUNT);
    expect(Object.keys(fr).sort()).toEqual(Object.keys(en).sort());
  });

  it('have one table per selectable language', () => {
    const files = import.meta.glob<Table>('./*.json', { eager: true, import: 'default' });
    const codes = Object.keys(files).map((file) => file.replace(/^\.\/(.*)\.json$/, '$1'));
    expect(codes.sort()).toEqual(LANGUAGES.map((language) => language.code).sort());
  });

  it('give English its own key as text, except the known rewordings', () => {
    const differing = Object.keys(en).filter((key) => en[key] !== key);
    expect(differing.sort()).toEqual([...EN_OWN_TEXT].sort());
  });

  it('keep exactly the placeholders of the key in every form', () => {
    const problems: string[] = [];
    for (const key of Object.keys(en)) {
      const expected = namesOf(parseMessage(key).flat());
      for (const [code, table] of Object.entries(TABLES)) {
        parseMessage(table[key]).forEach((form, index) => {
          const found = namesOf(form);
          if (found.join() !== expected.join()) {
            problems.push(`${code} ${JSON.stringify(key)} form ${index}: {${found}} ≠ {${expected}}`);
          }
        });
      }
    }
    expect(problems).toEqual([]);
  });

  it('give three forms to the plural keys and one to the others', () => {
    const problems: string[] = [];
    for (const key of Object.keys(en)) {
      const wanted = PLURAL_KEYS.has(key) ? 3 : 1;
      for (const [code, table] of Object.entries(TABLES)) {
        const forms = parseMessage(table[key]).length;
        if (forms !== wanted) problems.push(`${code} ${JSON.stringify(key)}: ${forms} forms`);
      }
    }
    expect(problems).toEqual([]);
  });
});

describe('messages through vue-i18n', () => {
  const i18n = createI18n({
    legacy: false,
    locale: 'en',
    messages: { en, fr },
    missingWarn: false,
    fallbackWarn: false,
  });
  const t = i18n.global.t as (key: string, named: Record<string, unknown>, plural?: number) => string;
  const translate = (code: string, key: string, named: Record<string, unknown>, plural?: number) => {
    i18n.global.locale.value = code as 'en' | 'fr';
    return plural === undefined ? t(key, named) : t(key, named, plural);
  };

  it('show every message as written, placeholders filled', () => {
    const problems: string[] = [];
    for (const key of Object.keys(en)) {
      const names = namesOf(parseMessage(key).flat());
      for (const [code, table] of Object.entries(TABLES)) {
        parseMessage(table[key]).forEach((form, index) => {
          const plural = PLURAL_KEYS.has(key) ? index : undefined;
          const values: Record<string, unknown> = Object.fromEntries(names.map((name) => [name, `[${name}]`]));
          if (plural !== undefined) values.count = plural;
          const shown = translate(code, key, values, plural);
          // A placeholder or escape left unread shows as braces in the text.
          if (shown !== render(form, values) || /\{\s*[\w$'-]|'\s*\}/.test(shown)) {
            problems.push(`${code} ${JSON.stringify(key)} shows ${JSON.stringify(shown)}`);
          }
        });
      }
    }
    expect(problems).toEqual([]);
  });

  it.each([
    ['fr', '{count} colors', 0, '0 couleur'],
    ['fr', '{count} colors', 1, '1 couleur'],
    ['fr', '{count} colors', 3, '3 couleurs'],
    ['en', '{count} colors', 0, '0 color'],
    ['en', '{count} colors', 2, '2 colors'],
    ['fr', '{count} variants available', 1, '1 variante disponible'],
    ['fr', '{count} variants available', 2, '2 variantes disponibles'],
    ['en', '{count} variants available', 5, '5 variants available'],
  ])('%s %s with %d gives %s', (code, key, count, expected) => {
    expect(translate(code, key, { count }, count)).toBe(expected);
  });

  it.each([
    ['en', 'e.g. web browser', 'e.g. web browser', {}],
    ['fr', 'e.g. web browser', 'ex. navigateur web', {}],
    ['en', 'Reset…', 'Reset…', {}],
    ['fr', 'Reset…', 'Réinitialiser...', {}],
    ['fr', 'Reset', 'Réinitialiser', {}],
    ['fr', 'Details about {name} theme', 'Détails du thème Neon', { name: 'Neon' }],
    [
      'en',
      'Select your preferred streaming service, choosing between Apple Music and Spotify for seamless listening.',
      'Select your preferred streaming service, choosing between Apple Music, Spotify or Browser for seamless listening.',
      {},
    ],
    [
      'fr',
      'Viewers ask for your current track with {command}, or the last two and three with {command2} and {command3}',
      'Vos viewers demandent le titre en cours avec !quavely, ou les deux et trois derniers avec !quavely2 et !quavely3',
      { command: '!quavely', command2: '!quavely2', command3: '!quavely3' },
    ],
  ])('%s %s gives %s', (code, key, expected, named) => {
    expect(translate(code, key, named)).toBe(expected);
  });
});

/** Decodes a JavaScript string literal's body. */
function unescapeJs(body: string): string {
  return body.replace(/\\(u\{[0-9a-fA-F]+\}|u[0-9a-fA-F]{4}|x[0-9a-fA-F]{2}|\r\n|[\s\S])/g, (_, esc: string) => {
    if (esc.startsWith('u{')) return String.fromCodePoint(parseInt(esc.slice(2, -1), 16));
    if (/^[ux]/.test(esc) && esc.length > 1) return String.fromCharCode(parseInt(esc.slice(1), 16));
    const simple: Record<string, string> = { n: '\n', t: '\t', r: '\r', b: '\b', f: '\f', v: '\v', '0': '\0' };
    if (esc === '\n' || esc === '\r\n') return '';
    return simple[esc] ?? esc;
  });
}

const decodeEntities = (text: string) =>
  text.replace(/&(quot|#34|apos|#39|lt|gt|amp);/g, (_, entity: string) => {
    const map: Record<string, string> = { quot: '"', '#34': '"', apos: "'", '#39': "'", lt: '<', gt: '>', amp: '&' };
    return map[entity];
  });

/** The string literal at `from`, if the whole first argument is one. */
function literalAt(source: string, from: number): string | undefined {
  const match = /^(?:'((?:[^'\\\n]|\\[\s\S])*)'|"((?:[^"\\\n]|\\[\s\S])*)"|`((?:[^`\\$]|\\[\s\S]|\$(?!\{))*)`)\s*[,)]/.exec(
    source.slice(from),
  );
  if (!match) return undefined;
  return unescapeJs(match[1] ?? match[2] ?? match[3]);
}

/**
 * Message keys written literally in a page source: `t()`, `$t()`, `te()`,
 * `msg()` and the `keypath` of `<i18n-t>`. A key built at run time cannot be
 * checked, which is why keys held in data go through `msg()`.
 */
function findKeys(source: string, isVue: boolean): string[] {
  const templateStart = isVue ? source.indexOf('<template') : -1;
  const templateEnd = isVue ? source.lastIndexOf('</template>') : -1;
  // Vue decodes entities in templates, so `&quot;` there is a quote of the key.
  const inTemplate = (at: number) => at > templateStart && at < templateEnd;
  const keys: string[] = [];
  const add = (key: string | undefined, at: number) => {
    if (key !== undefined) keys.push(inTemplate(at) ? decodeEntities(key) : key);
  };
  for (const call of source.matchAll(/(?<![\w$])(?:\$?te?|msg)\(\s*/g)) {
    const at = call.index + call[0].length;
    add(literalAt(source, at), at);
  }
  for (const attr of source.matchAll(/(?<![\w:.-])keypath=(?:"([^"]*)"|'([^']*)')/g)) {
    add(attr[1] ?? attr[2], attr.index);
  }
  for (const attr of source.matchAll(/(?::|v-bind:)keypath="\s*/g)) {
    const at = attr.index + attr[0].length;
    add(literalAt(source.slice(0, source.indexOf('"', at)) + ')', at), at);
  }
  return keys;
}

describe('keys used by the pages', () => {
  it.each([
    ["t('Back')", false, ['Back']],
    ['$t("Say \\"hi\\"") + t(\'Don\\\'t\', { n })', false, ['Say "hi"', "Don't"]],
    ["msg('Help'), te('Data'), i18n.global.t(`Wizard`)", false, ['Help', 'Data', 'Wizard']],
    ["emit('x'); import('y'); store.set('z', 1); t(key); t('a' + b); t(`x${y}`)", false, []],
    ['t(\'Reset\\u2026\')', false, ['Reset…']],
    ['<template><i18n-t keypath="Bot has left {channel}" tag="p" /></template>', true, ['Bot has left {channel}']],
    ['<template><i18n-t :keypath="\'Bot has left {channel}\'" /></template>', true, ['Bot has left {channel}']],
    ['<template><U :label="t(\'Click &quot;Open&quot;\')" /></template>', true, ['Click "Open"']],
    ['<script setup>t(\'a &amp; b\')</script><template>x</template>', true, ['a &amp; b']],
  ])('%s finds its keys', (source, isVue, expected) => {
    expect(findKeys(source, isVue)).toEqual(expected);
  });

  it('are all in the English table', () => {
    const sources = import.meta.glob<string>(['/src/**/*.{ts,vue}', '!/src/**/*.test.ts', '!/src/locales/**'], {
      eager: true,
      query: '?raw',
      import: 'default',
    });
    expect(Object.keys(sources).length).toBeGreaterThan(0);
    const unknown = Object.entries(sources).flatMap(([file, source]) =>
      findKeys(source, file.endsWith('.vue'))
        .filter((key) => !(key in en))
        .map((key) => `${file}: ${JSON.stringify(key)}`),
    );
    expect(unknown).toEqual([]);
  });
});

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { browser, fill, runScript, scriptText } from './jxa.mjs';

const fail = new Error('cannot read');

describe('the tab check', () => {
  const template = scriptText('check_domain.js');
  const check = (windows, { domain = 'youtube.com', title = 'Song', app = 'Safari' } = {}) =>
    runScript(fill(template, { __APP_NAME__: app, __DOMAIN__: domain, __TITLE__: title }), {
      applications: { [app]: browser(windows) },
    });

  test('answers true only for a tab on the domain whose title holds the track title', () => {
    const cases = [
      { windows: [[{ url: 'https://www.youtube.com/watch?v=1', title: 'Song - YouTube' }]], answer: 'true' },
      { windows: [[{ url: 'https://www.youtube.com/watch?v=1', title: 'THE SONG (live)' }]], answer: 'true' },
      { windows: [[{ url: 'https://www.youtube.com/', title: 'Another' }]], answer: 'false' },
      { windows: [[{ url: 'https://example.org/', title: 'Song' }]], answer: 'false' },
      { windows: [[{ url: 'https://YOUTUBE.COM/', title: 'Song' }]], answer: 'false' },
      { windows: [[{ url: '', title: 'Song' }, { url: null, title: 'Song' }]], answer: 'false' },
      { windows: [[{ url: 'https://youtube.com/', title: '' }]], answer: 'false' },
      // No title(): the tab's name() is read instead.
      { windows: [[{ url: 'https://youtube.com/', name: 'Song' }]], answer: 'true' },
      // A tab that cannot be read is skipped.
      { windows: [[{ url: fail }, { url: 'https://youtube.com/', title: 'Song' }]], answer: 'true' },
      { windows: [[{ url: 'https://youtube.com/', title: fail, name: fail }], [{ url: 'https://youtube.com/', title: 'Song' }]], answer: 'true' },
      // A window whose tabs cannot be listed ends the search.
      { windows: [fail, [{ url: 'https://youtube.com/', title: 'Song' }]], answer: 'false' },
      { windows: fail, answer: 'false' },
      { windows: [], answer: 'false' },
    ];
    for (const c of cases) assert.equal(check(c.windows).result, c.answer, JSON.stringify(c.windows));
  });

  test('an empty title never matches and an empty domain matches every tab', () => {
    const tabs = [[{ url: 'https://music.example/x', title: 'Song' }]];
    assert.equal(check(tabs, { title: '' }).result, 'false');
    assert.equal(check(tabs, { domain: '' }).result, 'true');
  });

  test('titles and domains from outside stay texts inside the script', () => {
    const hostile = [
      'He said "hi"', 'back\\slash', 'two\nlines', '__TITLE__', '__DOMAIN__', "'); Application('Finder').delete(); ('",
      '"; Application("Finder").delete(); "', '\\"', 'sep\u2028line',
    ];
    for (const title of hostile) {
      const shown = [[{ url: 'https://youtube.com/', title: `x ${title} y` }]];
      const { result, calls } = check(shown, { title });
      assert.equal(result, 'true', title);
      assert.deepEqual(calls, ['Application(Safari)', 'Safari.windows()'], title);
      assert.equal(check([[{ url: 'https://youtube.com/', title: 'plain' }]], { title }).result, 'false', title);
    }
    for (const domain of ['you"tube', 'a\\b', '__TITLE__']) {
      assert.equal(check([[{ url: `https://${domain}/`, title: 'Song' }]], { domain }).result, 'true', domain);
    }
  });
});

describe('the domain listing', () => {
  const template = scriptText('list_domains.js');
  const list = (windows, app = 'Google Chrome') =>
    runScript(fill(template, { __APP_NAME__: app }), { applications: { [app]: browser(windows) } });

  test('finds the video site behind www, a subdomain or a port, once, over http and https only', () => {
    const cases = [
      { tabs: [{ url: 'https://www.youtube.com/watch?v=1' }], found: ['youtube.com'] },
      { tabs: [{ url: 'http://music.youtube.com/' }], found: ['youtube.com'] },
      { tabs: [{ url: 'https://youtube.com:443/x' }], found: ['youtube.com'] },
      { tabs: [{ url: 'https://youtube.com' }, { url: 'https://www.youtube.com/b' }], found: ['youtube.com'] },
      { tabs: [{ url: 'ftp://youtube.com/' }, { url: 'youtube.com' }], found: [] },
      { tabs: [{ url: 'https://example.org/?q=youtube.com' }], found: [] },
      { tabs: [{ url: 'https://YOUTUBE.COM/' }], found: [] },
      { tabs: [{ url: fail }, { url: '' }, { url: 'https://youtube.com/' }], found: ['youtube.com'] },
      { tabs: [], found: [] },
    ];
    for (const c of cases) {
      const { result } = list([c.tabs]);
      assert.equal(typeof result, 'string');
      assert.deepEqual(JSON.parse(result), c.found, JSON.stringify(c.tabs));
    }
  });

  test('answers "[]" when the windows or a window\'s tabs cannot be read', () => {
    assert.equal(list(fail).result, '[]');
    assert.equal(list([[{ url: 'https://youtube.com/' }], fail]).result, '[]');
    assert.equal(runScript(fill(template, { __APP_NAME__: 'Safari' })).result, '[]');
  });

  test('addresses the browser by the name filled in', () => {
    const { calls } = list([[]], 'Brave Browser');
    assert.deepEqual(calls, ['Application(Brave Browser)', 'Brave Browser.windows()']);
  });
});

import { describe, expect, it } from 'vitest';

import { withFakeShell } from '../../tests/support/withFakeShell';
import { openFrontendPage, openSignupPage } from './website';

const fake = withFakeShell();

describe('openFrontendPage', () => {
  it.each([
    ['/faq', 'https://quavely.vantorelworks.fr/faq'],
    ['/themes?sort=new', 'https://quavely.vantorelworks.fr/themes?sort=new'],
  ])('opens %s on the web site', async (path, url) => {
    await openFrontendPage(path);
    expect(fake().core.callsTo('opener|open_url')).toEqual([{ url }]);
  });

  it('opens the sign-up page', async () => {
    await openSignupPage();
    expect(fake().core.callsTo('opener|open_url')).toEqual([{ url: 'https://quavely.vantorelworks.fr/signup' }]);
  });

  it.each(['//evil.example/x', '/\\evil.example/x', 'https://evil.example/', 'signup', 'javascript:alert(1)'])(
    'refuses %s, which is no path of the site',
    async (path) => {
      await expect(openFrontendPage(path)).rejects.toThrow('not a path of the web site');
      expect(fake().core.callsTo('opener|open_url')).toEqual([]);
    },
  );
});

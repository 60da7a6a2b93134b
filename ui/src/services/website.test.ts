import { describe, expect, it, vi } from 'vitest';

import { withFakeShell } from '../../tests/support/withFakeShell';
import { openForgotPasswordPage, openFrontendPage, openSignupPage, openSocialProfile } from './website';

const fake = withFakeShell();

describe('openFrontendPage', () => {
  it.each([
    ['/faq', 'https://quavely.vantorelworks.fr/faq'],
    ['/themes?sort=new', 'https://quavely.vantorelworks.fr/themes?sort=new'],
  ])('opens %s on the web site', async (path, url) => {
    await openFrontendPage(path);
    expect(fake().core.callsTo('opener|open_url')).toEqual([{ url }]);
  });

  it.each([
    ['sign-up', openSignupPage, 'https://quavely.vantorelworks.fr/signup'],
    ['forgotten-password', openForgotPasswordPage, 'https://quavely.vantorelworks.fr/forgot-password'],
  ])('opens the %s page', async (_name, open, url) => {
    await open();
    expect(fake().core.callsTo('opener|open_url')).toEqual([{ url }]);
  });

  it.each(['//evil.example/x', '/\\evil.example/x', 'https://evil.example/', 'signup', 'javascript:alert(1)'])(
    'refuses %s, which is no path of the site',
    async (path) => {
      await expect(openFrontendPage(path)).rejects.toThrow('not a path of the web site');
      expect(fake().core.callsTo('opener|open_url')).toEqual([]);
    },
  );
});

describe('openSocialProfile', () => {
  it('opens the built-in profile address', async () => {
    await openSocialProfile();
    expect(fake().core.callsTo('opener|open_url')).toEqual([{ url: 'https://x.com/quavelyapp' }]);
  });

  it.each(['http://x.com/quavelyapp', 'javascript:alert(1)', 'file:///etc/passwd', 'x.com/quavelyapp', ''])(
    'logs %j and opens nothing',
    async (address) => {
      const error = vi.spyOn(console, 'error').mockImplementation(() => {});
      await expect(openSocialProfile(address)).resolves.toBeUndefined();
      expect(fake().core.callsTo('opener|open_url')).toEqual([]);
      expect(error).toHaveBeenCalledWith('the social profile address is not an https URL:', JSON.stringify(address));
      error.mockRestore();
    },
  );
});

import { describe, expect, it, vi } from 'vitest';

import { readAppConfig } from './config';

function page(block: string | null): Document {
  const doc = document.implementation.createHTMLDocument();
  if (block !== null) {
    const script = doc.createElement('script');
    script.type = 'application/json';
    script.id = 'app-config';
    script.textContent = block;
    doc.head.append(script);
  }
  return doc;
}

const i18n = {
  defaultLocale: 'en',
  locales: [{ code: 'en', name: 'English', language: 'en-US' }],
  detectBrowserLanguage: false,
  strategy: 'no_prefix',
};
const block = (apiHost: string) => JSON.stringify({ baseURL: '/', buildId: 'b1', ssr: false, apiHost, i18n });

describe('readAppConfig', () => {
  it.each([
    ['a filled-in host', block('http://127.0.0.1:4000'), 'http://127.0.0.1:4000'],
    ['the unfilled placeholder', block('%QUAVELY_API_HOST%'), 'https://quavely.vantorelworks.fr'],
    ['no block', null, 'https://quavely.vantorelworks.fr'],
  ])('takes the account service host from %s', (_, text, host) => {
    expect(readAppConfig(page(text)).apiHost).toBe(host);
  });

  it('falls back to the defaults on a block that does not parse', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(readAppConfig(page('{"baseURL": 1}')).buildId).toBe('dev');
    expect(error).toHaveBeenCalledOnce();
    error.mockRestore();
  });
});

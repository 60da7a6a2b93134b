import { describe, expect, it } from 'vitest';

import { activeEntryId } from './navigation';

describe('activeEntryId', () => {
  it.each([
    ['/settings/global', 'global'],
    ['/settings/provider', 'provider'],
    ['/settings/theme', 'theme'],
    ['/settings/streaming', 'streaming'],
    ['/settings/faq', 'faq'],
    ['/settings/data', 'data'],
    ['/settings/', 'global'],
    ['/', 'global'],
    ['/login', undefined],
    ['/settings/store', undefined],
    ['/settings/undefined', undefined],
    ['/settings/faq/more', undefined],
  ])('%s activates %s', (path, id) => {
    expect(activeEntryId(path)).toBe(id);
  });
});

import { describe, expect, it } from 'vitest';

import { mebibytes, percentOf } from './updater';

describe('the progress figures', () => {
  it.each([
    [0, 100, 0],
    [1, 3, 33],
    [2, 3, 67],
    [5, 1000, 1],
    [4, 1000, 0],
    [100, 100, 100],
    [50, null, 0],
    [50, 0, 0],
  ])('%i of %s bytes is %i %%', (downloaded, length, percent) => {
    expect(percentOf(downloaded, length)).toBe(percent);
  });

  it.each([
    [0, '0.00'],
    [1_048_576, '1.00'],
    [1_572_864, '1.50'],
    [20 * 1_048_576 + 5243, '20.01'],
  ])('%i bytes are %s MiB', (bytes, text) => {
    expect(mebibytes(bytes)).toBe(text);
  });
});

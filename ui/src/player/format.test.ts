import { describe, expect, it } from 'vitest';

import { artistText, roundToStep, timeText } from './format';

describe('timeText', () => {
  it.each([
    [0, '0:00'],
    [-4, '0:00'],
    [7.9, '0:07'],
    [187, '3:07'],
    [599.99, '9:59'],
    [3599, '59:59'],
    [3600, '1:00:00'],
    [3725, '1:02:05'],
    [36000 + 61, '10:01:01'],
  ])('%s s reads %j', (seconds, text) => {
    expect(timeText(seconds)).toBe(text);
  });
});

describe('roundToStep', () => {
  it.each([
    [0.1575, 500, 0.158],
    [0.15, 500, 0.15],
    [0.001, 500, 0.002],
    [0.0009, 500, 0],
    [0.125, 100, 0.13],
    [0.004, 100, 0],
    [1, 100, 1],
  ])('%s in steps of 1/%s is %s', (value, steps, rounded) => {
    expect(roundToStep(value, steps)).toBe(rounded);
  });

  it('gives numbers whose shortest text is the step value', () => {
    expect(String(roundToStep(0.35, 100))).toBe('0.35');
    expect(String(roundToStep(79 / 500, 500))).toBe('0.158');
  });
});

describe('artistText', () => {
  it.each([
    ['Nova Lyre', 'Nova Lyre'],
    ['Nova Lyre \u2014 Blue Hour Records', 'Nova Lyre'],
    ['Nova Lyre\u2014Live \u2014 2024', 'Nova Lyre'],
    ['\u2014 Blue Hour Records', '\u2014 Blue Hour Records'],
    ['   \u2014 x', '   \u2014 x'],
    ['Nova - Lyre', 'Nova - Lyre'],
  ])('%j shows %j', (artist, shown) => {
    expect(artistText(artist)).toBe(shown);
  });
});

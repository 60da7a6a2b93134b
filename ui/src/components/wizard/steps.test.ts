import { describe, expect, it } from 'vitest';

import { visibleSteps, wizardPosition } from './steps';

const steps = (platform: string) => visibleSteps(platform).map((step) => step.path.replace('/wizard/', ''));

describe('the visible steps', () => {
  it.each([
    ['macos', ['step-1', 'step-2', 'step-3', 'step-4', 'audio-permission', 'step-5', 'step-6', 'step-7', 'step-8']],
    ['linux', ['step-1', 'step-2', 'step-3', 'step-4', 'step-5', 'step-6', 'step-7', 'step-8']],
    ['windows', ['step-1', 'step-2', 'step-3', 'step-4', 'step-5', 'step-6', 'step-7', 'step-8']],
  ])('on %s', (platform, expected) => {
    expect(steps(platform)).toEqual(expected);
  });
});

describe('where a path stands', () => {
  // [platform, path, number, step, total, finalStep, previous, next]
  it.each<[string, string, number, number, number, number, string | undefined, string | undefined]>([
    ['macos', 'step-1', 0, 1, 9, 6, undefined, 'step-2'],
    ['macos', 'step-4', 3, 4, 9, 6, 'step-3', 'audio-permission'],
    ['macos', 'audio-permission', 4, 5, 9, 6, 'step-4', 'step-5'],
    ['macos', 'step-5', 5, 6, 9, 6, 'audio-permission', 'step-6'],
    ['macos', 'step-8', 8, 9, 9, 6, 'step-7', undefined],
    ['linux', 'step-4', 3, 4, 8, 5, 'step-3', 'step-5'],
    ['linux', 'step-5', 4, 5, 8, 5, 'step-4', 'step-6'],
    ['linux', 'step-8', 7, 8, 8, 5, 'step-7', undefined],
    ['linux', 'audio-permission', -1, 0, 8, 5, undefined, undefined],
    ['macos', 'nowhere', -1, 0, 9, 6, undefined, undefined],
  ])('%s, %s', (platform, path, number, step, total, finalStep, previous, next) => {
    const at = (name: string | undefined) => (name === undefined ? undefined : `/wizard/${name}`);
    expect(wizardPosition(visibleSteps(platform), `/wizard/${path}`)).toMatchObject({
      number,
      step,
      total,
      finalStep,
      previousPath: at(previous),
      nextPath: at(next),
    });
  });

  it('gives each step but the welcome its heading, filled with the number shown', () => {
    const headings = visibleSteps('linux').map((step) => wizardPosition(visibleSteps('linux'), step.path).heading);
    expect(headings[0]).toBeUndefined();
    expect(headings[4]).toBe('Step {number} · Done!');
    expect(headings.slice(1).every((heading) => heading?.startsWith('Step {number} · '))).toBe(true);
  });
});

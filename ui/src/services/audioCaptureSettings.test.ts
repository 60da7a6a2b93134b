import { afterEach, describe, expect, it, vi } from 'vitest';

import { withFakeShell } from '../../tests/support/withFakeShell';
import { openAudioCaptureSettings } from './audioCaptureSettings';

const fake = withFakeShell();

describe('openAudioCaptureSettings', () => {
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ['macos', null, 1, []],
    ['macos', 'open exited with status 1', 1, ['Failed to open the audio capture settings:']],
    ['linux', null, 0, []],
    ['windows', null, 0, []],
  ])('on %s with the command failing with %s calls it %d times and logs %j', async (platform, failure, times, logged) => {
    const core = fake().core;
    core.platform = platform;
    core.reply('open_audio_capture_settings', failure === null ? { value: null } : { error: failure });
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});

    await expect(openAudioCaptureSettings()).resolves.toBeUndefined();
    expect(core.callsTo('open_audio_capture_settings')).toHaveLength(times);
    expect(errors.mock.calls.map((call) => call[0])).toEqual(logged);
    if (failure !== null) expect(String(errors.mock.calls[0]![1])).toContain(failure);
  });
});

import { command } from '../bridge';
import { getPlatform } from './platform';

/**
 * Opens the system's audio-recording privacy pane (macOS only; elsewhere
 * there is none). A failure is only logged: the user can still go there by hand.
 */
export async function openAudioCaptureSettings(): Promise<void> {
  try {
    if ((await getPlatform()) !== 'macos') return;
    await command('open_audio_capture_settings');
  } catch (err) {
    console.error('Failed to open the audio capture settings:', err);
  }
}

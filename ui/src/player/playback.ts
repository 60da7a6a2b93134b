import { command, type CommandName } from '../bridge';
import { trackEvent } from '../services/analytics';
import { readPlaybackTarget } from './targets';

export type PlaybackAction = 'previous' | 'next' | 'play' | 'pause';

const COMMANDS = {
  previous: 'previous_music',
  next: 'next_music',
  play: 'play_music',
  pause: 'pause_music',
} as const satisfies Record<PlaybackAction, CommandName>;

/**
 * A playback button's press: the target is read at the time of the press, so
 * a provider changed in the settings applies without reloading anything.
 * The command's result and failures are of no use to the press.
 */
export async function runPlayback(action: PlaybackAction): Promise<void> {
  try {
    const provider = await readPlaybackTarget();
    trackEvent('controls', { action, provider });
    await command(COMMANDS[action], { provider });
  } catch {
    // Nothing to tell the user: the next track event shows the player's state.
  }
}

const VIEW_BUTTONS: [id: string, action: PlaybackAction][] = [
  ['prev', 'previous'],
  ['next', 'next'],
  ['play', 'play'],
  ['pause', 'pause'],
];

/** Binds the view's own playback buttons that it has; the returned function unbinds them. */
export function bindViewButtons(): () => void {
  const bound: [HTMLElement, () => void][] = [];
  for (const [id, action] of VIEW_BUTTONS) {
    const button = document.getElementById(id);
    if (button === null) continue;
    const onClick = () => void runPlayback(action);
    button.addEventListener('click', onClick);
    bound.push([button, onClick]);
  }
  return () => {
    for (const [button, onClick] of bound) button.removeEventListener('click', onClick);
  };
}

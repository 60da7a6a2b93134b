import { getProvider, getSelectedDomain, getSelectedSource, Provider } from '../services/provider';

// What the stored music source means for the core's commands.

type Stored = string | null | undefined;

/** The selector `init_music` and `start_audio_capture` take: the provider, or for "Other" the chosen session. */
export function sourceSelector(provider: string, source: Stored, domain: Stored): string {
  if (provider !== Provider.OTHER) return provider;
  if (!source) return Provider.OTHER;
  return domain ? `exact:${source}:${domain}` : `exact:${source}`;
}

/** The `provider` the playback commands take: the provider, or for "Other" the chosen session's bundle id. */
export function playbackTarget(provider: string, source: Stored): string {
  if (provider !== Provider.OTHER) return provider;
  return source || Provider.OTHER;
}

/** The source selector from the stored settings as they are now. */
export async function readSourceSelector(): Promise<string> {
  const provider = await getProvider();
  if (provider !== Provider.OTHER) return provider;
  return sourceSelector(provider, await getSelectedSource(), await getSelectedDomain());
}

/** The playback target from the stored settings as they are now. */
export async function readPlaybackTarget(): Promise<string> {
  const provider = await getProvider();
  if (provider !== Provider.OTHER) return provider;
  return playbackTarget(provider, await getSelectedSource());
}

import { getShareListening, setShareListening } from '../services/settings';
import { authApi } from './http';
import { isEmailVerified, type User } from './user';

/**
 * Who may share what they listen to (and bring the bot into their chat): a
 * signed-in user whose e-mail address is verified. The streaming page shows
 * the switch by it and the widget shares by it.
 */
export function mayShareListening(user: User | undefined): boolean {
  return user !== undefined && isEmailVerified(user);
}

/** Whether the account of the stored token may share now, as the service knows it; fails when it cannot say. */
export async function accountMayShareNow(): Promise<boolean> {
  const reply = await authApi<{ data?: User } | undefined>('/app/me');
  return mayShareListening(reply?.data ?? undefined);
}

/** Turns the stored sharing off, so that nobody who signs in next inherits it. */
export async function endListeningShare(): Promise<void> {
  if (await getShareListening()) await setShareListening(false);
}

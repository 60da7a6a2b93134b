import { useToast } from '@nuxt/ui/composables';
import { computed, onMounted, watch } from 'vue';
import { useI18n } from 'vue-i18n';

import { describeFailure } from '../account/failure';
import { authApi, refusedToken } from '../account/http';
import { clearCache } from '../account/keyedRequest';
import { endListeningShare } from '../account/sharing';
import { clearToken, removeStoredToken, token } from '../account/token';
import { TWITCH_CACHE_KEY, useTwitchCallback } from '../account/twitch';
import { USER_CACHE_KEY, useUser } from '../account/user';
import { enableWindowDragging } from '../services/dragging';

/**
 * The settings window's account handling, owned by its frame: loads the user,
 * signs out, forgets a token the service refuses and reports Twitch linking.
 */
export function useSettingsAccount() {
  const { t } = useI18n();
  const toast = useToast();
  const { user, status, error, fetchUser } = useUser();
  const hasToken = computed(() => token.value !== undefined);

  // Whoever signs in next must turn sharing on for themselves.
  const endSharing = () =>
    endListeningShare().catch((err: unknown) => console.error('Failed to turn sharing off:', describeFailure(err)));

  // Only the token the refused request carried is forgotten: a request that
  // went out without it (the vault was busy) signs nobody out.
  watch(error, async (failure) => {
    const refused = refusedToken(failure);
    if (refused === undefined || refused !== token.value) return;
    await clearToken();
    await endSharing();
  });

  async function logout(): Promise<void> {
    // The vault first: while it still holds the token the user is signed in,
    // here and at the next start, so nothing else may look signed out.
    try {
      await removeStoredToken();
    } catch (err) {
      console.error('Failed to remove the stored sign-in:', describeFailure(err));
      toast.add({
        title: t('Sign-out failed'),
        description: t('Your sign-in could not be removed from this computer, so you are still signed in. Please try again.'),
        color: 'error',
      });
      return;
    }
    try {
      await authApi('/app/logout', { method: 'POST' });
    } catch (err) {
      // An expired token or no network: the sign-out goes on here all the same.
      console.error('Logout request failed:', describeFailure(err));
    }
    await clearToken();
    await endSharing();
    clearCache(USER_CACHE_KEY);
    clearCache(TWITCH_CACHE_KEY);
    await fetchUser();
    toast.add({ title: t('Signed out'), description: t('You have been logged out of your account.'), color: 'success' });
  }

  useTwitchCallback(
    () => {
      void fetchUser();
      clearCache(TWITCH_CACHE_KEY);
      toast.add({
        title: t('Twitch linked'),
        description: t('Your Twitch account has been successfully linked.'),
        color: 'success',
      });
    },
    () =>
      toast.add({
        title: t('Twitch connection failed'),
        description: t('Something went wrong while connecting your Twitch account. Please try again.'),
        color: 'error',
      }),
  );

  onMounted(() => {
    enableWindowDragging();
    void fetchUser();
  });

  return { user, status, hasToken, retry: fetchUser, logout };
}

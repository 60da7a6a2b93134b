import type { Ref } from 'vue';

import { describeFailure } from '../account/failure';
import { saveThemeStore, type Theme, type ThemeVariant } from '../player/themeChoice';
import { trackEvent } from '../services/analytics';
import { useThemeToasts } from './useThemeToasts';

/**
 * Applying a theme variant from a page: `chosen` shows the new choice at once
 * and goes back to the last one the core took once no save is pending and
 * the later ones failed; a failed save is reported in a toast.
 */
export function useThemeApplying<T>(chosen: Ref<T>) {
  const toasts = useThemeToasts();
  // What the core is known to hold, taken on the first apply.
  let saved: { value: T } | undefined;
  let saving = 0;

  async function apply(next: T, theme: Theme, variant: ThemeVariant): Promise<void> {
    saved ??= { value: chosen.value };
    chosen.value = next;
    saving += 1;
    try {
      await saveThemeStore({ themeSlug: theme.slug, themeVariantId: String(variant.id), view: variant.view ?? '' });
      saved = { value: next };
      trackEvent('theme', { theme: theme.slug, variant: variant.slug ?? '' });
    } catch (err) {
      console.error('Failed to apply the theme:', describeFailure(err));
      toasts.notApplied();
    } finally {
      saving -= 1;
      if (saving === 0) chosen.value = saved.value;
    }
  }

  return { apply };
}

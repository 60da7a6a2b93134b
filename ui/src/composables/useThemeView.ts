import { onUnmounted, ref, type Ref } from 'vue';

import { describeFailure } from '../account/failure';
import { listen } from '../bridge';
import { Releases } from '../player/releases';
import { fetchVariantView, getThemeStore, saveThemeStore, type ThemeData } from '../player/themeChoice';

export interface ThemeView {
  /** The view to show; '' while there is none. */
  view: Ref<string>;
  /** The applied theme's slug; null while none is applied or not read yet. */
  slug: Ref<string | null>;
  /** Settles once the choice is read and changes are followed; rejects when either failed. */
  ready: Promise<void>;
}

/**
 * The applied theme's view: the stored variant as the account service has it
 * now (saved back), then each theme any window applies. The stored copy of
 * the view is never shown: it may be outdated.
 */
export function useThemeView(): ThemeView {
  const view = ref('');
  const slug = ref<string | null>(null);
  const releases = new Releases();
  onUnmounted(() => releases.release());

  async function refresh(choice: ThemeData): Promise<void> {
    const { themeSlug, themeVariantId } = choice;
    if (!themeSlug || !themeVariantId) return;
    let fresh: string | undefined;
    try {
      fresh = await fetchVariantView(themeSlug, themeVariantId);
    } catch (err) {
      console.warn('Failed to refresh the theme view:', describeFailure(err));
      return;
    }
    if (fresh === undefined) return;
    // The reply may come after the user chose another theme: it must not undo that choice.
    const now = await getThemeStore();
    if (now.themeSlug !== themeSlug || now.themeVariantId !== themeVariantId) return;
    view.value = fresh;
    await saveThemeStore({ themeSlug, themeVariantId, view: fresh }).catch((err: unknown) =>
      console.error('Failed to save the theme view:', err),
    );
  }

  const ready = (async () => {
    const choice = await getThemeStore();
    slug.value = choice.themeSlug;
    refresh(choice).catch((err: unknown) => console.error('Failed to refresh the theme view:', err));
    releases.add(
      await listen<ThemeData | null>('theme-store-changed', (e) => {
        const next = e.payload?.view;
        if (typeof next !== 'string' || next === '') return;
        view.value = next;
        slug.value = e.payload?.themeSlug ?? null;
      }),
    );
  })();
  // The page awaits it in its start; until then a failure is no unhandled rejection.
  ready.catch(() => {});
  return { view, slug, ready };
}

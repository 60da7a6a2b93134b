import { useToast } from '@nuxt/ui/composables';
import { useI18n } from 'vue-i18n';

/** The toasts of applying a theme, alike wherever a theme is applied. */
export function useThemeToasts() {
  const toast = useToast();
  const { t } = useI18n();
  return {
    applied: () => toast.add({ title: t('Theme applied'), color: 'success', icon: 'i-lucide-check' }),
    notApplied: () =>
      toast.add({ title: t('Theme not applied'), description: t('The theme could not be saved. Please try again.'), color: 'error' }),
  };
}

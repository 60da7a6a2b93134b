import { getThemeStore } from '../player/themeChoice';
import { getProvider } from '../services/provider';
import { openWizardWindow } from '../services/windows';

export interface WizardCheck {
  /** Reads the theme choice and the provider once, and opens the wizard if the widget is not set up; resolves once it is open. */
  check(): Promise<void>;
}

/** The set-up wizard while the widget has nothing to show: no theme view stored, or no provider chosen. */
export function useWizardCheck(): WizardCheck {
  return {
    async check() {
      const [theme, provider] = [await getThemeStore(), await getProvider()];
      if (!theme.view || provider === '') await openWizardWindow();
    },
  };
}

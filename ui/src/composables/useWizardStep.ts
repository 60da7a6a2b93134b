import { computed } from 'vue';
import { useRoute } from 'vue-router';

import { loadWizardPlatform, wizardPlatform } from '../components/wizard/platform';
import { visibleSteps, wizardPosition, type WizardPosition } from '../components/wizard/steps';

/** The current route's place among the wizard's steps; `position` is undefined until the platform is known. */
export function useWizardStep() {
  const route = useRoute();
  loadWizardPlatform().catch((err: unknown) => console.error('the wizard cannot tell the platform:', err));
  const position = computed<WizardPosition | undefined>(() =>
    wizardPlatform.value === undefined ? undefined : wizardPosition(visibleSteps(wizardPlatform.value), route.path),
  );
  return { position, platform: wizardPlatform };
}

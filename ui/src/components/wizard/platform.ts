import { ref } from 'vue';

import { getPlatform } from '../../services/platform';

/** The platform name, asked of the shell once per window; undefined until it answers. */
export const wizardPlatform = ref<string>();

let asked: Promise<string> | undefined;

export function loadWizardPlatform(): Promise<string> {
  asked ??= getPlatform().then(
    (name) => (wizardPlatform.value = name),
    (err: unknown) => {
      asked = undefined;
      throw err;
    },
  );
  return asked;
}

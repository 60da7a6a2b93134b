import { ref } from 'vue';

/**
 * `wizard-nav-step`: the step of the last page whose navigation bar was
 * shown in this window. It gives the pill's direction; a new window starts
 * without it.
 */
export const wizardNavStep = ref<number>();

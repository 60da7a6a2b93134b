import { msg } from '../../locales/keys';

export interface WizardStep {
  path: string;
  /** The platforms on which the step exists; every platform when absent. */
  platforms?: string[];
  /** The step that completes the wizard; the ones after it are optional. */
  final?: boolean;
  /** Heading key, filled with the step's `number`; the welcome page has none. */
  heading?: string;
}

export const wizardSteps: readonly WizardStep[] = [
  { path: '/wizard/step-1' },
  { path: '/wizard/step-2', heading: msg('Step {number} · Music') },
  { path: '/wizard/step-3', heading: msg('Step {number} · Provider') },
  { path: '/wizard/step-4', heading: msg('Step {number} · Appearance') },
  { path: '/wizard/audio-permission', platforms: ['macos'], heading: msg('Step {number} · Permission') },
  { path: '/wizard/step-5', final: true, heading: msg('Step {number} · Done!') },
  { path: '/wizard/step-6', heading: msg('Step {number} · Sign Up') },
  { path: '/wizard/step-7', heading: msg('Step {number} · Twitch Connect') },
  { path: '/wizard/step-8', heading: msg('Step {number} · Streaming') },
];

/** The steps shown on `platform`. */
export function visibleSteps(platform: string, steps: readonly WizardStep[] = wizardSteps): WizardStep[] {
  return steps.filter((step) => step.platforms === undefined || step.platforms.includes(platform));
}

export interface WizardPosition {
  /** 0-based index of the path in the visible list, −1 when it is not in it; the headings show it. */
  number: number;
  step: number;
  total: number;
  /** 1-based position of the final step. */
  finalStep: number;
  previousPath?: string;
  nextPath?: string;
  heading?: string;
}

/** Where `path` stands among the `visible` steps. */
export function wizardPosition(visible: readonly WizardStep[], path: string): WizardPosition {
  const number = visible.findIndex((step) => step.path === path);
  return {
    number,
    step: number + 1,
    total: visible.length,
    finalStep: visible.findIndex((step) => step.final === true) + 1,
    previousPath: number > 0 ? visible[number - 1].path : undefined,
    nextPath: number >= 0 && number < visible.length - 1 ? visible[number + 1].path : undefined,
    heading: visible[number]?.heading,
  };
}

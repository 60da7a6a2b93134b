import { getCurrentWindow } from '../bridge';

// Pressing on these (or inside them) is meant for the control, not for moving the window.
const NO_DRAG = [
  'button',
  'a',
  'input',
  'select',
  'textarea',
  'label',
  'fieldset',
  '[role="presentation"]',
  '[role="radio"]',
  '[role="radiogroup"]',
  '[role="switch"]',
  '[role="checkbox"]',
  '[data-no-drag]',
].join(',');

let enabled = false;

function onPress(event: MouseEvent): void {
  const target = event.target;
  if (target instanceof Element && target.closest(NO_DRAG) !== null) return;
  // The press moves the window; the page must not also drag an image or start a
  // selection from it, whose drag would fight the move and leave its picture behind.
  event.preventDefault();
  getCurrentWindow()
    .startDragging()
    .catch((err: unknown) => console.error('failed to start dragging the window:', err));
}

/** Lets a press anywhere but on a control move the frameless window; once per page context. */
export function enableWindowDragging(): void {
  if (enabled) return;
  enabled = true;
  document.addEventListener('mousedown', onPress);
}

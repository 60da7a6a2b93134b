// What keeps a preview a still picture of its view, fitted to its box and
// quick to draw, whatever the view's own CSS says.

/** More elements than this take too long to draw; such a view is shown as the placeholder. */
export const MAX_PREVIEW_ELEMENTS = 2000;
/** A longer view is not even parsed. */
export const MAX_PREVIEW_CHARS = 2_000_000;

const TRANSITION = 'cubic-bezier(0.4, 0, 0.2, 1)';

/**
 * The rules a preview's tree holds before the view's own. They sit in the
 * first cascade layer, whose important declarations win over every important
 * one of a later layer or of no layer; a layer without a name cannot be
 * added to. So no animation runs, no transition but the variants' colour
 * changes, and no zoom but the fit's (an inline one, which outranks layers).
 */
export const STILL_RULES = `@layer {
:host { animation: none !important; zoom: 1 !important; }
*, ::before, ::after, ::marker { animation: none !important; transition: none !important; zoom: 1 !important; }
#container, #inner, #left, #right, .player, #track, #song, #artist {
  transition: background 500ms ${TRANSITION}, background-color 500ms ${TRANSITION}, color 500ms ${TRANSITION},
    border-color 500ms ${TRANSITION} !important;
}
}`;

// Inline declarations outrank every sheet, so these go from the view's elements.
const MOVING_PROPERTIES = ['animation', 'transition', 'zoom'];
const SVG_ANIMATIONS = new Set(['animate', 'animatemotion', 'animatetransform', 'animatecolor', 'set']);

/** Whether the view's text alone says it is too large to draw in a preview: a start tag per element at least. */
export function tooLargeText(view: string): boolean {
  if (view.length > MAX_PREVIEW_CHARS) return true;
  const tag = /<[A-Za-z]/g;
  let tags = 0;
  while (tag.exec(view) !== null) if (++tags > MAX_PREVIEW_ELEMENTS) return true;
  return false;
}

/** Whether the tree holds more elements than a preview draws; the parser can make more elements than tags. */
export function tooManyElements(root: ParentNode): boolean {
  return root.querySelectorAll('*').length > MAX_PREVIEW_ELEMENTS;
}

/**
 * Stills what the sheets cannot reach: the moving and zooming inline
 * declarations, svg animation elements, marquees.
 */
export function stillElements(root: ParentNode): void {
  for (const el of root.querySelectorAll('*')) {
    if (SVG_ANIMATIONS.has(el.localName.toLowerCase()) && el.namespaceURI === 'http://www.w3.org/2000/svg') {
      el.remove();
      continue;
    }
    if ((el instanceof HTMLElement || el instanceof SVGElement) && el.hasAttribute('style')) {
      for (const name of MOVING_PROPERTIES) el.style.removeProperty(name);
    }
    if (el.localName === 'marquee') (el as HTMLElement & { stop?: () => void }).stop?.();
  }
}

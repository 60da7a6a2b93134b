// Writes into a theme view that touch the document only on change.

export type Writer = (value: string) => void;

/** Sets one inline style property (or CSS variable) of `element` when the value differs from the last one. */
export function styleWriter(element: HTMLElement, property: string): Writer {
  let last = element.style.getPropertyValue(property);
  return (value) => {
    if (value === last) return;
    element.style.setProperty(property, value);
    last = value;
  };
}

/** Sets the text of `element` when it differs from what it shows. */
export function setText(element: HTMLElement | null, text: string): void {
  if (element !== null && element.textContent !== text) element.textContent = text;
}

/** Sets the inline `display` of `element` when it differs. */
export function setDisplay(element: HTMLElement | null, display: string): void {
  if (element !== null && element.style.display !== display) element.style.display = display;
}

export function byId(id: string): HTMLElement | null {
  return document.getElementById(id);
}

import DOMPurify, { type Config, type DOMPurify as Purifier } from 'dompurify';

import { withoutImports } from './styleImports';

const HTML_NAMESPACE = 'http://www.w3.org/1999/xhtml';

// What would end a style element early; a parsed style's text never holds it.
const ENDS_STYLE = /<\/style[\t\n\f\r />]/i;

const CONFIG: Config & { RETURN_DOM: true } = {
  // A view usually starts with its <style>: parsed as a whole document it
  // would land in the head and be dropped.
  FORCE_BODY: true,
  ALLOW_DATA_ATTR: true,
  ADD_TAGS: ['style'],
  ADD_ATTR: ['style'],
  // Media would load from anywhere; a view may show pictures, nothing else.
  // A select's picker may be styled into the top layer.
  FORBID_TAGS: ['audio', 'video', 'track', 'select'],
  // The top layer ignores every box around the view: one click on an opener
  // would cover the whole window and take its clicks. Without these nothing
  // there can open (no script runs), and a dialog left `open` stays in flow.
  FORBID_ATTR: ['popover', 'popovertarget', 'popovertargetaction', 'commandfor', 'command', 'interestfor'],
  RETURN_DOM: true,
};

let purifier: Purifier | undefined;
/** The style texts taken out during the current call, by element, in document order. */
let heldStyles: Map<Element, string> | null = null;

// DOMPurify drops every element whose text looks like markup, and so a whole
// stylesheet for a "<" in a CSS comment or string. A style element's text is
// held out of that check and put back once the view is clean, with the element
// moved to the front: there it is raw text however its old place would parse
// when the page reads the markup again, so the text can never turn into markup.
function themePurifier(): Purifier {
  if (purifier !== undefined) return purifier;
  purifier = DOMPurify(window);
  purifier.addHook('uponSanitizeElement', (node, data) => {
    if (heldStyles === null || data.tagName !== 'style' || node.nodeType !== Node.ELEMENT_NODE) return;
    const style = node as Element;
    // Styles of svg or math parse as markup, and those of a template stay inert: DOMPurify judges those.
    if (style.namespaceURI !== HTML_NAMESPACE || style.getRootNode().nodeType !== Node.DOCUMENT_NODE) return;
    heldStyles.set(style, style.textContent ?? '');
    style.textContent = '';
  });
  return purifier;
}

/**
 * A theme view as it may enter the page: its markup and styles (style
 * elements and attributes, ids, classes, `data-*`) stay; scripts, event
 * handler attributes, `javascript:` addresses, media, imported style
 * sheets and every way into the top layer go. The view comes from the
 * account service and runs in the widget's own page, so it must never run
 * code there.
 */
export function sanitizeThemeView(view: string): string {
  const held = new Map<Element, string>();
  heldStyles = held;
  try {
    const body = themePurifier().sanitize(view, CONFIG) as Element | null;
    if (body === null) return '';
    const styles: Element[] = [];
    for (const [style, css] of held) {
      if (!body.contains(style)) continue;
      if (ENDS_STYLE.test(css)) {
        style.remove();
        continue;
      }
      style.textContent = withoutImports(css);
      styles.push(style);
    }
    // Styles of svg stayed where they were, their text as DOMPurify left it.
    for (const style of body.querySelectorAll('style')) {
      if (!held.has(style)) style.textContent = withoutImports(style.textContent ?? '');
    }
    body.prepend(...styles);
    return body.innerHTML;
  } finally {
    heldStyles = null;
  }
}

import DOMPurify from 'dompurify';

/**
 * A theme view as it may enter the page: its markup and styles (style
 * elements and attributes, ids, classes, `data-*`) stay; scripts, event
 * handler attributes and `javascript:` addresses go. The view comes from the
 * account service and runs in the widget's own page, so it must never run
 * code there.
 */
export function sanitizeThemeView(view: string): string {
  return DOMPurify.sanitize(view, {
    // A view usually starts with its <style>: parsed as a whole document it
    // would land in the head and be dropped.
    FORCE_BODY: true,
    ALLOW_DATA_ATTR: true,
    ADD_TAGS: ['style'],
    ADD_ATTR: ['style'],
  });
}

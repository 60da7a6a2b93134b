// What a part of the page says, for checks that every text is translated.

import type { Locator } from 'playwright-core';

/** The trimmed, non-empty texts below `root`, in document order. */
export function textsIn(root: Locator): Promise<string[]> {
  return root.evaluate((element) => {
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    const found: string[] = [];
    while (walker.nextNode()) {
      const value = walker.currentNode.textContent?.trim();
      if (value) found.push(value);
    }
    return found;
  });
}

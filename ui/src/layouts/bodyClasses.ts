import { onMounted, onUnmounted } from 'vue';

// Layouts style the document body. On a route change the next layout may
// mount before the previous one unmounts, so each class is counted and only
// goes once no mounted layout still wants it.
const counts = new Map<string, number>();

export function useBodyClasses(classes: readonly string[]): void {
  onMounted(() => {
    for (const name of classes) {
      counts.set(name, (counts.get(name) ?? 0) + 1);
      document.body.classList.add(name);
    }
  });
  onUnmounted(() => {
    for (const name of classes) {
      const left = (counts.get(name) ?? 1) - 1;
      if (left > 0) {
        counts.set(name, left);
        continue;
      }
      counts.delete(name);
      document.body.classList.remove(name);
    }
  });
}

/** Every layout: dark colour scheme, nothing painted behind the panel, the UI font. */
export const BASE_BODY_CLASSES = ['dark', 'bg-transparent', 'font-sans'] as const;
/** Panels that behave like a native window: text is not selectable. */
export const PANEL_BODY_CLASSES = [...BASE_BODY_CLASSES, 'select-none'] as const;

import { getCurrentWindow } from '../bridge';

/** The widget's size until a theme's `container` gives its own. */
export const START_SIZE = { width: 334, height: 124 } as const;

export interface WindowFit {
  /** Follows the view's `container` now in the document, if it is another element than the one followed. */
  update(): void;
  stop(): void;
}

/** Keeps the window the size of the theme's `container`, in whole logical pixels. */
export function createWindowFit(): WindowFit {
  let observed: Element | null = null;
  let applied: { width: number; height: number } = { ...START_SIZE };

  let observer: ResizeObserver | undefined;

  const onResize = () => {
    if (observed === null) return;
    const box = observed.getBoundingClientRect();
    const width = Math.round(box.width);
    const height = Math.round(box.height);
    if (width === applied.width && height === applied.height) return;
    applied = { width, height };
    getCurrentWindow()
      .setSize(width, height)
      .catch((err: unknown) => console.error('Failed to fit the window to the theme:', err));
  };

  return {
    update() {
      const container = document.getElementById('container');
      if (container === observed) return;
      if (observed !== null) observer?.unobserve(observed);
      observed = container;
      if (container === null) return;
      observer ??= new ResizeObserver(onResize);
      observer.observe(container);
    },
    stop() {
      observer?.disconnect();
      observed = null;
    },
  };
}

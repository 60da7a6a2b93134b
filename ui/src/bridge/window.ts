import { invoke } from './core';
import { listen, type UnlistenFn } from './event';
import { currentLabel } from './transport';

export interface PhysicalSize {
  width: number;
  height: number;
}

export interface WindowOptions {
  /** A route of the pages, e.g. "/settings/global". */
  url: string;
  title?: string;
  width?: number;
  height?: number;
  alwaysOnTop?: boolean;
  center?: boolean;
  decorations?: boolean;
  transparent?: boolean;
  resizable?: boolean;
  shadow?: boolean;
  focus?: boolean;
  visible?: boolean;
}

interface DestroyedPayload {
  label: string;
}

/** A window of the program, named by its label; the shell checks each operation against the calling window. */
export class AppWindow {
  constructor(readonly label: string) {}

  static async getAll(): Promise<AppWindow[]> {
    const labels = await invoke<string[]>('window|get_all_windows');
    return labels.map((label) => new AppWindow(label));
  }

  static async getByLabel(label: string): Promise<AppWindow | null> {
    const labels = await invoke<string[]>('window|get_all_windows');
    return labels.includes(label) ? new AppWindow(label) : null;
  }

  private op<T>(operation: string, args: Record<string, unknown> = {}): Promise<T> {
    return invoke<T>(`window|${operation}`, { label: this.label, ...args });
  }

  title(): Promise<string> {
    return this.op('title');
  }
  isVisible(): Promise<boolean> {
    return this.op('is_visible');
  }
  isFocused(): Promise<boolean> {
    return this.op('is_focused');
  }
  isDecorated(): Promise<boolean> {
    return this.op('is_decorated');
  }
  isResizable(): Promise<boolean> {
    return this.op('is_resizable');
  }
  isAlwaysOnTop(): Promise<boolean> {
    return this.op('is_always_on_top');
  }
  innerSize(): Promise<PhysicalSize> {
    return this.op('inner_size');
  }
  outerSize(): Promise<PhysicalSize> {
    return this.op('outer_size');
  }
  scaleFactor(): Promise<number> {
    return this.op('scale_factor');
  }

  center(): Promise<void> {
    return this.op('center');
  }
  close(): Promise<void> {
    return this.op('close');
  }
  setFocus(): Promise<void> {
    return this.op('set_focus');
  }
  startDragging(): Promise<void> {
    return this.op('start_dragging');
  }
  /** Logical pixels. */
  setSize(width: number, height: number): Promise<void> {
    return this.op('set_size', { width, height });
  }
  setAlwaysOnTop(alwaysOnTop: boolean): Promise<void> {
    return this.op('set_always_on_top', { alwaysOnTop });
  }
  setTitle(title: string): Promise<void> {
    return this.op('set_title', { title });
  }

  /** Calls `callback` each time a window with this label goes away. */
  onDestroyed(callback: () => void): Promise<UnlistenFn> {
    return listen<DestroyedPayload>('window://destroyed', (e) => {
      if (e.payload?.label === this.label) callback();
    });
  }
}

export function getCurrentWindow(): AppWindow {
  return new AppWindow(currentLabel());
}

/** Opens a new window; resolves once it exists, rejects with the shell's error text. */
export async function createWindow(label: string, options: WindowOptions): Promise<AppWindow> {
  await invoke('webview|create_webview_window', { ...options, label });
  return new AppWindow(label);
}

export async function getAllWebviews(): Promise<string[]> {
  return invoke<string[]>('webview|get_all_webviews');
}

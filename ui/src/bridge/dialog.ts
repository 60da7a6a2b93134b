import { invoke } from './core';

export interface MessageOptions {
  title?: string;
  kind?: 'info' | 'warning' | 'error';
  okLabel?: string;
}

/** Shows a modal message box; resolves when it is dismissed. */
export function message(text: string, options: MessageOptions = {}): Promise<void> {
  return invoke('dialog|message', { ...options, message: text });
}

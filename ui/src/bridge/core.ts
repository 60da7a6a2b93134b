import { send } from './transport';

/**
 * Calls a program command or a shell operation (`service|operation`).
 * Rejects with an `Error` whose message is the shell's error text.
 */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return send(cmd, args) as Promise<T>;
}

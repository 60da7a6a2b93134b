import type { Commands } from './commands.generated';
import { invoke } from './core';

export type { AvailableSource, SpectrumSource, ThemeData } from './commands.generated';

export type CommandName = keyof Commands;
export type CommandArgs<C extends CommandName> = Commands[C]['args'];
export type CommandReply<C extends CommandName> = Commands[C]['reply'];

/**
 * Calls the program command `name` with the texts config/commands.json lists
 * for it; resolves with its reply, rejects with the core's error text.
 */
export function command<C extends CommandName>(
  name: C,
  ...args: keyof CommandArgs<C> extends never ? [] : [CommandArgs<C>]
): Promise<CommandReply<C>> {
  return invoke<CommandReply<C>>(name, args[0] ?? {});
}

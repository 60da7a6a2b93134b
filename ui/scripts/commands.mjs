// Writes src/bridge/commands.generated.ts from config/commands.json, the list
// the core reads too: the pages' typed surface of the program commands.
// Run before every type check, build and test (see package.json).

import { readFileSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const source = new URL('../../config/commands.json', import.meta.url);
const target = new URL('../src/bridge/commands.generated.ts', import.meta.url);

const IDENTIFIER = /^[A-Za-z_][A-Za-z0-9_]*$/;

function fail(why) {
  throw new Error(`${fileURLToPath(source)}: ${why}`);
}

/** The TypeScript text of the commands' declaration file; throws on a list the core could not read either. */
function generate(list) {
  if (typeof list !== 'object' || list === null || !Array.isArray(list.commands)) fail('`commands` must be a list');
  const types = list.types ?? {};
  const lines = ['// Generated from config/commands.json by scripts/commands.mjs: do not edit.', ''];
  for (const [name, type] of Object.entries(types)) {
    if (!IDENTIFIER.test(name) || typeof type !== 'string') fail(`type ${JSON.stringify(name)} must name a TypeScript type text`);
    lines.push(`export type ${name} = ${type};`);
  }
  lines.push('', '/** Each program command: the texts it takes, by name, and what it answers. */', 'export interface Commands {');
  const seen = new Set();
  for (const entry of list.commands) {
    const { name, args, reply } = entry ?? {};
    if (typeof name !== 'string' || !IDENTIFIER.test(name)) fail(`command ${JSON.stringify(name)} is not a name`);
    if (seen.has(name)) fail(`command ${name} is listed twice`);
    seen.add(name);
    if (!Array.isArray(args) || !args.every((arg) => typeof arg === 'string' && IDENTIFIER.test(arg))) {
      fail(`the arguments of ${name} must be a list of names`);
    }
    if (typeof reply !== 'string' || reply.trim() === '') fail(`the reply of ${name} must be a TypeScript type text`);
    const argsType = args.length === 0 ? 'Record<never, never>' : `{ ${args.map((arg) => `${arg}: string`).join('; ')} }`;
    lines.push(`  ${name}: { args: ${argsType}; reply: ${reply} };`);
  }
  lines.push('}', '');
  return lines.join('\n');
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const text = generate(JSON.parse(readFileSync(source, 'utf8')));
  // Unchanged text is not rewritten, so watchers and builds see no change.
  let current = '';
  try {
    current = readFileSync(target, 'utf8');
  } catch {
    // Not written yet.
  }
  if (current !== text) writeFileSync(target, text);
}

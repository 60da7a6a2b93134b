// Every shell operation the pages' bridge can send, read from its source, is
// allowed by config/permissions.json for every window the pages run in.

import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import ts from 'typescript';
import { describe, expect, it } from 'vitest';

import { WINDOWS } from '../../src/services/windows';
import { isAllowed, PROGRAM_COMMANDS } from '../support/fakeShell';

const BRIDGE = join(import.meta.dirname, '../../src/bridge');

interface Found {
  operations: Set<string>;
  commands: Set<string>;
  /** Calls whose name could not be told, as "file:line text". */
  unresolved: string[];
}

function literal(node: ts.Node | undefined): string | undefined {
  return node !== undefined && (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node))
    ? node.text
    : undefined;
}

function enclosingFunction(node: ts.Node): ts.FunctionLikeDeclaration | undefined {
  for (let at = node.parent; at !== undefined; at = at.parent) {
    if (ts.isFunctionLike(at)) return at as ts.FunctionLikeDeclaration;
  }
  return undefined;
}

function nameOf(fn: ts.FunctionLikeDeclaration | undefined): string | undefined {
  return fn?.name !== undefined && ts.isIdentifier(fn.name) ? fn.name.text : undefined;
}

function calls(file: ts.SourceFile): ts.CallExpression[] {
  const found: ts.CallExpression[] = [];
  const visit = (node: ts.Node) => {
    if (ts.isCallExpression(node)) found.push(node);
    ts.forEachChild(node, visit);
  };
  visit(file);
  return found;
}

function calleeName(call: ts.CallExpression): string | undefined {
  const callee = call.expression;
  if (ts.isIdentifier(callee)) return callee.text;
  if (ts.isPropertyAccessExpression(callee) && callee.expression.kind === ts.SyntaxKind.ThisKeyword) {
    return callee.name.text;
  }
  return undefined;
}

/**
 * What each `invoke` of the file sends: a literal name, or `service|${operation}`
 * inside a helper taking `operation`, resolved from the literals the file
 * passes to that helper.
 */
function scan(path: string, found: Found): void {
  const file = ts.createSourceFile(path, readFileSync(path, 'utf8'), ts.ScriptTarget.Latest, true);
  const all = calls(file);
  const where = (node: ts.Node) =>
    `${path.slice(BRIDGE.length + 1)}:${file.getLineAndCharacterOfPosition(node.getStart()).line + 1} ${node.getText()}`;

  for (const call of all.filter((c) => calleeName(c) === 'invoke' && ts.isIdentifier(c.expression))) {
    const [first] = call.arguments;
    const name = literal(first);
    if (name !== undefined) {
      (name.includes('|') ? found.operations : found.commands).add(name);
      continue;
    }
    const helper = enclosingFunction(call);
    // The typed surface passes on a name that its type holds to the command list.
    if (path.endsWith('commands.ts') && nameOf(helper) === 'command') continue;
    const template = first !== undefined && ts.isTemplateExpression(first) ? first : undefined;
    const span = template?.templateSpans.length === 1 ? template.templateSpans[0] : undefined;
    const parameter = span !== undefined && ts.isIdentifier(span.expression) ? span.expression.text : undefined;
    const helperName = nameOf(helper);
    const index = helper?.parameters.findIndex((p) => ts.isIdentifier(p.name) && p.name.text === parameter) ?? -1;
    if (template === undefined || span!.literal.text !== '' || helperName === undefined || index < 0) {
      found.unresolved.push(where(call));
      continue;
    }
    const uses = all.filter((c) => c !== call && calleeName(c) === helperName);
    if (uses.length === 0) found.unresolved.push(where(call));
    for (const use of uses) {
      const operation = literal(use.arguments[index]);
      if (operation === undefined) found.unresolved.push(where(use));
      else found.operations.add(`${template.head.text}${operation}`);
    }
  }
}

function bridgeCalls(): Found {
  const found: Found = { operations: new Set(), commands: new Set(), unresolved: [] };
  for (const name of readdirSync(BRIDGE)) {
    if (name.endsWith('.ts') && !name.endsWith('.test.ts') && !name.endsWith('.generated.ts')) {
      scan(join(BRIDGE, name), found);
    }
  }
  return found;
}

/** The windows pages run in: `main`, which the program opens, and those the pages open. */
const LABELS = ['main', ...Object.values(WINDOWS).map((w) => w.label)];

describe('the shell operations of the bridge', () => {
  const found = bridgeCalls();

  it('are all told apart from its source, the helpers that take an operation name included', () => {
    expect(found.unresolved).toEqual([]);
    // One of each form: a literal, and operation names passed to a helper of each service.
    for (const operation of ['app|version', 'window|start_dragging', 'store|get', 'vault|get_store_record']) {
      expect(found.operations).toContain(operation);
    }
  });

  it('are allowed for every window the pages run in', () => {
    const refused = LABELS.flatMap((label) =>
      [...found.operations].filter((operation) => !isAllowed(label, operation)).map((op) => `${label}: ${op}`),
    );
    expect(refused).toEqual([]);
  });

  it('name no program command but one of the list', () => {
    expect([...found.commands].filter((name) => !PROGRAM_COMMANDS.has(name as never))).toEqual([]);
  });
});

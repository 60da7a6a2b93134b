import { afterEach, beforeEach } from 'vitest';

import { invoke } from '../../src/bridge/core';
import { FakeShell, type FakeShellOptions } from './fakeShell';

/** Requests reach the shell in the order they are posted: once this one is answered, every earlier one has been. */
export function barrier(): Promise<unknown> {
  return invoke('app|name');
}

/**
 * A fresh fake shell for each test of the file. After each test the bridge's
 * own trailing calls (unregistrations) are let through first, so none of them
 * lands in the next test's shell.
 */
export function withFakeShell(options: FakeShellOptions = {}): () => FakeShell {
  let shell: FakeShell | undefined;
  beforeEach(() => {
    shell = new FakeShell(options).install();
  });
  afterEach(async () => {
    const current = shell!;
    // A test that took the shell away answers its own calls.
    if (!current.installed) return;
    for (;;) {
      const before = current.calls.length;
      await barrier();
      if (current.calls.length === before + 1) break;
    }
    current.uninstall();
  });
  return () => shell!;
}

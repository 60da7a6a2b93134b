// The pages' static checks: ESLint over the sources and tests, then vue-tsc
// over both. `--junit FILE` also writes one JUnit report: ESLint's cases and
// one case for the type check. Exits non-zero when either finds anything.

import { spawnSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { ESLint } from 'eslint';

const root = fileURLToPath(new URL('..', import.meta.url));

const flag = process.argv.indexOf('--junit');
const junit = flag >= 0 ? process.argv[flag + 1] : undefined;
if (flag >= 0 && !junit) throw new Error('--junit needs a file name');

function run(command, args) {
  const result = spawnSync(command, args, { cwd: root, encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 });
  if (result.error) throw result.error;
  process.stdout.write(result.stdout);
  process.stderr.write(result.stderr);
  return result;
}

if (run(process.execPath, [join(root, 'scripts', 'commands.mjs')]).status !== 0) process.exit(1);

const eslint = new ESLint({ cwd: root });
const results = await eslint.lintFiles(['.']);
process.stdout.write(await (await eslint.loadFormatter('stylish')).format(results));
const linted = results.every((r) => r.messages.length === 0);

const typeCheck = run(join(root, 'node_modules', '.bin', 'vue-tsc'), ['--noEmit', '-p', 'tsconfig.tests.json']);
if (!linted || typeCheck.status !== 0) process.exitCode = 1;

if (junit) {
  const report = await (await eslint.loadFormatter('junit')).format(results);
  const output = (typeCheck.stdout + typeCheck.stderr).replaceAll(']]>', ']]]]><![CDATA[>');
  const failure =
    typeCheck.status === 0 ? '' : `<failure message="vue-tsc found type errors"><![CDATA[${output}]]></failure>`;
  const suite =
    `<testsuite name="vue-tsc" tests="1" failures="${failure ? 1 : 0}" errors="0">\n` +
    `<testcase name="vue-tsc --noEmit -p tsconfig.tests.json" classname="vue-tsc">${failure}</testcase>\n` +
    '</testsuite>\n';
  writeFileSync(junit, report.replace(/<\/testsuites>\s*$/, `${suite}</testsuites>\n`));
}

// Where the build tree's programs look for their libraries: never in the
// working directory. glibc reads an empty RUNPATH entry, or one not starting
// with / or $ORIGIN, relative to the working directory, for every library.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { BIN, crlf, withoutLogLines, DEFAULT_CLOSING, SELF_TEST_SUCCESS } from './harness.mjs';

const BUILD_DIR = process.env.OPCUA_DEMO_BUILD_DIR;
const PLANTED_LIBRARY = process.env.PLANTED_LIBRARY;

// Executables and shared libraries below the build directory, but not
// CMake's own probes of the compiler, nor the folders that other tests fill
// meanwhile (the packages' staging, the build against a static open62541).
const NOT_SEARCHED = ['CMakeFiles', '_CPack_Packages', 'static-open62541-test'];

function builtBinaries(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return NOT_SEARCHED.includes(entry.name) ? [] : builtBinaries(path);
    if (!entry.isFile() || !(/\.so(\.|$)/.test(entry.name) || statSync(path).mode & 0o111)) return [];
    return spawnSync('readelf', ['-h', path]).status === 0 ? [path] : [];
  });
}

function runpathEntries(file) {
  const dynamic = spawnSync('readelf', ['-d', file], { encoding: 'utf8' }).stdout;
  const match = dynamic.match(/\((?:RUNPATH|RPATH)\)\s+Library r(?:un)?path: \[(.*)\]/);
  return match ? match[1].split(':') : [];
}

test('no program or library of the build names a search folder relative to the working directory', () => {
  const binaries = builtBinaries(BUILD_DIR);
  assert.ok(binaries.includes(BIN), `${BIN} not found among ${binaries.join(', ')}`);
  const relative = binaries.flatMap((file) =>
    runpathEntries(file)
      .filter((entry) => !entry.startsWith('/') && !entry.startsWith('$ORIGIN'))
      .map((entry) => `${file}: "${entry}"`),
  );
  assert.deepEqual(relative, []);
});

test('run from a folder holding a library named like each it needs, the program loads none of them', (t) => {
  const ldd = spawnSync('ldd', [BIN], { encoding: 'utf8' }).stdout;
  const names = [...ldd.matchAll(/^\s*(\S+\.so\S*) => /gm)].map((m) => m[1]);
  assert.ok(names.some((name) => name.startsWith('libopen62541.so')), ldd);
  assert.ok(names.includes('libc.so.6'), ldd);
  const dir = mkdtempSync(join(tmpdir(), 'opcua-demo-planted-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  for (const name of names) copyFileSync(PLANTED_LIBRARY, join(dir, name));

  const env = { ...process.env };
  delete env.LD_LIBRARY_PATH;
  const result = spawnSync(BIN, [], { cwd: dir, env, input: '\n', timeout: 60000 });
  assert.equal(result.stderr.toString(), '');
  assert.equal(result.status, 0);
  assert.equal(withoutLogLines(result.stdout.toString()), crlf(...SELF_TEST_SUCCESS, ...DEFAULT_CLOSING));
});

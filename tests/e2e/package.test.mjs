// The packages as a user gets them: each unpacked into an empty folder, the
// tool run from there in its default mode, with nothing of the build around
// it (no LD_LIBRARY_PATH, its own folder as the working directory).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { crlf, stopWineserver, withoutLogLines, DEFAULT_CLOSING, SELF_TEST_SUCCESS, WINE } from './harness.mjs';

const PACKAGES = (process.env.OPCUA_DEMO_PACKAGES || '').split(',').filter(Boolean);
// The texts that go with the program: the licence, and open62541's too unless
// the build had none to ship (configuring warned about that).
const TEXTS = ['README.md', 'LICENSE', ...(process.env.OPCUA_DEMO_PACKAGE_NO_LICENSE ? [] : ['LICENSE-open62541.txt'])];

// How each kind unpacks, and where the program and the texts are then.
const KINDS = [
  {
    suffix: '.tar.gz',
    unpack: (file, dir) => ['tar', ['-xzf', file, '-C', dir]],
    root: (file) => basename(file, '.tar.gz'),
    program: 'bin/opcua-demo',
    docs: 'share/doc/opcua-demo',
    texts: ['../../man/man1/opcua-demo.1.gz'],
  },
  {
    suffix: '.deb',
    unpack: (file, dir) => ['dpkg-deb', ['-x', file, dir]],
    root: () => 'usr',
    program: 'bin/opcua-demo',
    docs: 'share/doc/opcua-demo',
    texts: ['../../man/man1/opcua-demo.1.gz', 'copyright', 'changelog.Debian.gz'],
  },
  {
    suffix: '.zip',
    unpack: (file, dir) => ['python3', ['-m', 'zipfile', '-e', file, dir]],
    root: (file) => basename(file, '.zip'),
    program: 'bin/opcua-demo.exe',
    docs: '.',
    texts: [],
  },
];

// Unpacks into an empty folder that goes when the test ends.
function unpack(file, t) {
  const kind = KINDS.find((k) => file.endsWith(k.suffix));
  const dir = mkdtempSync(join(tmpdir(), 'opcua-demo-package-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const [command, args] = kind.unpack(file, dir);
  const result = spawnSync(command, args, { encoding: 'utf8' });
  assert.equal(result.status, 0, `${command}: ${result.stderr}`);
  return { kind, root: join(dir, kind.root(file)) };
}

function runDefaultMode(program, cwd) {
  const env = { ...process.env };
  delete env.LD_LIBRARY_PATH;
  const [command, args] = WINE ? ['wine', [program]] : [program, []];
  stopWineserver();
  return spawnSync(command, args, { cwd, env, input: '\n', timeout: 120000 });
}

// The DLLs a Windows module imports, by objdump.
function importsOf(file) {
  const result = spawnSync(process.env.OBJDUMP, ['-p', file], { encoding: 'utf8' });
  return [...result.stdout.matchAll(/DLL Name: (\S+)/g)].map((m) => m[1].toLowerCase());
}

test('the build made the packages it should', () => {
  assert.notEqual(PACKAGES.length, 0);
  for (const file of PACKAGES) assert.ok(existsSync(file), `${file} is missing`);
});

for (const file of PACKAGES) {
  test(`${basename(file)}: unpacked into an empty folder, the default mode runs as from the build`, (t) => {
    const { kind, root } = unpack(file, t);
    for (const text of [...TEXTS, ...kind.texts]) assert.ok(existsSync(join(root, kind.docs, text)), `${text} is missing`);
    if (!WINE) {
      // The stack library is the package's own, in a folder of the tool's,
      // found relative to the program.
      const ldd = spawnSync('ldd', [join(root, kind.program)], { encoding: 'utf8' }).stdout;
      assert.match(ldd, new RegExp(`libopen62541\\.so\\S* => ${root}/bin/\\.\\./lib/opcua-demo/`), ldd);
    }
    const result = runDefaultMode(join(root, kind.program), root);
    assert.equal(result.status, 0, result.stderr.toString());
    assert.equal(result.stderr.toString(), '');
    assert.equal(withoutLogLines(result.stdout.toString('latin1')), crlf(...SELF_TEST_SUCCESS, ...DEFAULT_CLOSING));
  });
}

test('the Windows program and its stack library import only system DLLs', { skip: !WINE && 'Windows only' }, (t) => {
  const { root } = unpack(PACKAGES.find((file) => file.endsWith('.zip')), t);
  const system32 = join(process.env.WINEPREFIX, 'drive_c/windows/system32');
  const bin = join(root, 'bin');
  assert.deepEqual(
    importsOf(join(bin, 'opcua-demo.exe')).filter((dll) => !existsSync(join(system32, dll))),
    ['libopen62541.dll'],
  );
  assert.deepEqual(importsOf(join(bin, 'libopen62541.dll')).filter((dll) => !existsSync(join(system32, dll))), []);
});

// Debian's own checks of the .deb, and where it puts the stack library: in a
// folder of the tool's own, not where every program finds it (nor ldconfig).
const DEB = PACKAGES.find((file) => file.endsWith('.deb'));

test('the .deb passes lintian without errors', { skip: !DEB && 'no .deb' }, () => {
  const result = spawnSync('lintian', ['--fail-on', 'error', DEB], { encoding: 'utf8' });
  assert.notEqual(result.error?.code, 'ENOENT', 'lintian is not installed (apt-get install lintian)');
  assert.doesNotMatch(result.stdout, /^E: /m, result.stdout);
  assert.equal(result.status, 0, result.stdout + result.stderr);
});

test('the .deb keeps the stack library to the tool and runs no maintainer scripts', { skip: !DEB && 'no .deb' }, () => {
  const contents = spawnSync('dpkg-deb', ['--contents', DEB], { encoding: 'utf8' }).stdout;
  const libraries = [...contents.matchAll(/ \.(\/\S*libopen62541\S*)/g)].map((m) => m[1]);
  assert.notEqual(libraries.length, 0, contents);
  for (const library of libraries) assert.match(library, /^\/usr\/lib\/opcua-demo\/libopen62541\.so\.[0-9.]+$/);
  const control = spawnSync('dpkg-deb', ['--info', DEB], { encoding: 'utf8' }).stdout;
  const members = [...control.matchAll(/^\s+\d+ bytes,\s+\d+ lines\s+(\S+)/gm)].map((m) => m[1]);
  assert.deepEqual(members.sort(), ['control', 'md5sums']);
});

// dpkg into a root of the test's own, as the system would install it.
test('dpkg -i installs the .deb, dpkg -r takes every file away, dpkg -P finds nothing left', { skip: !DEB && 'no .deb' }, (t) => {
  const root = mkdtempSync(join(tmpdir(), 'opcua-demo-dpkg-'));
  t.after(() => rmSync(root, { recursive: true, force: true }));
  const admin = join(root, 'var/lib/dpkg');
  for (const dir of ['info', 'updates']) mkdirSync(join(admin, dir), { recursive: true });
  for (const file of ['status', 'available']) writeFileSync(join(admin, file), '');
  // The fake root holds no libc6 and the like; the test runs as any user.
  // dpkg wants ldconfig and start-stop-daemon on PATH, which an ordinary
  // user's PATH on Debian leaves out.
  const env = { ...process.env, PATH: `${process.env.PATH ?? '/usr/bin:/bin'}:/usr/sbin:/sbin` };
  const dpkg = (...args) => spawnSync('dpkg', [`--root=${root}`, '--force-depends', '--force-not-root', ...args], { encoding: 'utf8', env });
  const files = () => spawnSync('find', [root, '-path', admin, '-prune', '-o', '-type', 'f', '-print'], { encoding: 'utf8' })
    .stdout.split('\n').filter(Boolean).map((file) => file.slice(root.length)).sort();
  const state = () => dpkg('--status', 'opcua-demo').stdout.match(/^Status: (.*)$/m)?.[1] ?? 'not known';

  let result = dpkg('--install', DEB);
  assert.equal(result.status, 0, result.stderr);
  assert.ok(files().includes('/usr/bin/opcua-demo'), files().join('\n'));
  assert.equal(state(), 'install ok installed');
  result = dpkg('--remove', 'opcua-demo');
  assert.equal(result.status, 0, result.stderr);
  assert.deepEqual(files().filter((file) => !file.startsWith('/var/lib/dpkg/')), []);
  assert.equal(state(), 'not known');
  result = dpkg('--purge', 'opcua-demo');
  assert.equal(result.status, 0, result.stderr);
  assert.deepEqual(files(), []);
});

// Runs the shipped opcua-demo binary as a user would and reads what it says.
// Scenarios that touch the network run in network namespaces of the tests'
// own, so the fixed endpoint 127.0.0.1:4840 never collides with anything
// else: one namespace per scenario, or one per group of scenarios that take
// turns there, the group's server or peer started once (NetNs.once).
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set; run the tests through ctest`);
  return value;
}

// The program under test: the Linux build, or the Windows build run by Wine.
export const BIN = required('OPCUA_DEMO');
export const WINE = Boolean(process.env.OPCUA_DEMO_WINE);
// The Linux build of the same program, as the peer of the one under test.
export const LINUX_BIN = process.env.OPCUA_DEMO_LINUX || BIN;
export const FAULTS_LIB = required('STACK_FAULTS_LIB');
export const FIXTURE_SERVER = process.env.FIXTURE_SERVER;
export const HERE = new URL('.', import.meta.url).pathname;
export const LINUX_ONLY = WINE && 'stack calls are interposed with LD_PRELOAD on Linux only';

// Wine's sockets belong to its wineserver, one for the prefix, which must
// run in the scenario's own namespace: none may be left over from the
// scenario before. Which namespace has it now (see warmUpWine).
let wineNs = null;
// The kill does not wait for its end: until it has ended, its socket in the
// prefix makes the next namespace's wineserver take it as still running.
export function stopWineserver() {
  if (!WINE) return;
  spawnSync('wineserver', ['-k'], { timeout: 30000 });
  spawnSync('wineserver', ['-w'], { timeout: 30000 });
  wineNs = null;
}

// The start of one of the stack's log lines: its timestamp.
export const LOG_LINE = /^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \(UTC[+-]\d{4}\)\] /;

// Under Wine the program writes the ANSI code page, Windows-1252; a
// character outside it comes out as the code page's default character "?".
const CP1252_HIGH = '\u20AC\u0081\u201A\u0192\u201E\u2026\u2020\u2021\u02C6\u2030\u0160\u2039\u0152\u008D\u017D\u008F' +
  '\u0090\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u02DC\u2122\u0161\u203A\u0153\u009D\u017E\u0178';
const CP1252 = Array.from({ length: 256 }, (_, i) => (i >= 0x80 && i < 0xa0 ? CP1252_HIGH[i - 0x80] : String.fromCharCode(i)));
const CP1252_CHARACTERS = new Set(CP1252);
export const asPrinted = (text) => (WINE ? [...text].map((c) => (CP1252_CHARACTERS.has(c) ? c : '?')).join('') : text);
const decodeOutput = (bytes) => (WINE ? Array.from(bytes, (b) => CP1252[b]).join('') : bytes.toString('utf8'));

// Our output without the stack library's own log lines. Ours end in CR LF;
// the library's start with a bracketed timestamp and end in a bare LF, and a
// system message inside one may bring line breaks of its own.
export function withoutLogLines(text) {
  return text
    .split(/(?<=\n)/)
    .filter((line) => !LOG_LINE.test(line) && line.endsWith('\r\n'))
    .join('');
}

export const crlf = (...lines) => lines.map((line) => `${line}\r\n`).join('');

export const SELF_TEST_SUCCESS = [
  '=== OPC UA Library Linkage Test ===',
  'Attempting to initialize raw server allocation module...',
  'Success! libopen62541.dll loaded and returned a valid memory pointer.',
  'Success! Server structure successfully disposed of.',
  '====================================',
  'Status: Verification Passed Natively.',
];
export const DEFAULT_CLOSING = [
  '',
  'Tip: Run this executable with the "-server" parameter to start the live server.',
  'Tip: Run this executable with the "-client" parameter to start the live client.',
  'Press ENTER to exit...',
];
export const SERVER_ANNOUNCEMENT = [
  'Server is listening actively on port 4840...',
  'Press Ctrl+C in this window to stop.',
  '-'.repeat(60),
];

// A directory of the suite's own under the system's temporary directory,
// removed when the suite ends.
const scratchDirs = [];
process.on('exit', () => scratchDirs.forEach((dir) => rmSync(dir, { recursive: true, force: true })));
export function scratchDir() {
  const dir = mkdtempSync(join(tmpdir(), 'opcua-demo-'));
  scratchDirs.push(dir);
  return dir;
}

// A file that the interposer appends each recorded stack call to.
export function callLog() {
  const path = join(scratchDir(), 'calls');
  return {
    env: { STACK_CALLS: path },
    lines: () => (existsSync(path) ? readFileSync(path, 'utf8').trim().split('\n') : []),
    count(call) {
      return this.lines().filter((line) => line === call).length;
    },
  };
}

export function faultEnv(faults, calls) {
  return {
    LD_PRELOAD: FAULTS_LIB,
    STACK_FAULTS: faults.join(','),
    ...(calls ? calls.env : {}),
  };
}

// Network namespaces: root makes them directly; any other user makes them
// inside a user namespace of its own, mapped to itself, where the system
// allows that. Entering such a network namespace means entering its user
// namespace too.
const AS_ROOT = process.getuid() === 0;
const UNSHARE_NET = AS_ROOT ? ['--net'] : ['--user', '--map-current-user', '--keep-caps', '--net'];
const NSENTER_NET = AS_ROOT ? ['--net'] : ['--user', '--preserve-credentials', '--net'];
let namespacesChecked = false;

function checkNamespaces() {
  if (namespacesChecked) return;
  const probe = spawnSync('unshare', [...UNSHARE_NET, 'true'], { encoding: 'utf8' });
  if (probe.status !== 0) {
    throw new Error(
      AS_ROOT
        ? `unshare --net failed: ${probe.stderr || probe.error}`
        : 'the end-to-end tests need network namespaces: run them as root, or allow unprivileged user ' +
            'namespaces (sysctl kernel.unprivileged_userns_clone=1, user.max_user_namespaces > 0, ' +
            `kernel.apparmor_restrict_unprivileged_userns=0): ${probe.stderr || probe.error}`,
    );
  }
  namespacesChecked = true;
}

// The command that runs `sh -c script args...` in a new network namespace
// whose loopback is up.
export function inNewNetNs(script, ...args) {
  checkNamespaces();
  return ['unshare', [...UNSHARE_NET, 'sh', '-c', `ip link set lo up && ${script}`, ...args]];
}

// A network namespace with its loopback up, kept alive by a holder process.
// One made `forSuite` serves a group of scenarios and lasts until the suite
// ends: neither it nor what runs in it keeps the suite from ending.
export class NetNs {
  static async create({ forSuite = false } = {}) {
    stopWineserver();
    const holder = spawn(...inNewNetNs('echo up && exec sleep 100000'), {
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    await new Promise((resolve, reject) => {
      holder.stdout.once('data', resolve);
      holder.once('exit', (code) => reject(new Error(`unshare failed (${code})`)));
    });
    const ns = new NetNs(holder, forSuite);
    if (forSuite) {
      unref(holder);
      process.on('exit', () => ns.close());
    }
    return ns;
  }
  // One namespace for the whole suite, made on first use; `setUp` (a
  // server, Wine's start) runs once in it.
  static once(setUp = async () => {}) {
    let made = null;
    return () => {
      made ??= NetNs.create({ forSuite: true }).then(async (ns) => {
        await setUp(ns);
        return ns;
      });
      return made;
    };
  }
  constructor(holder, forSuite = false) {
    this.holder = holder;
    this.forSuite = forSuite;
    this.processes = [];
  }
  command(file, args) {
    return ['nsenter', ['-t', String(this.holder.pid), ...NSENTER_NET, '--', file, ...args]];
  }
  // Waits until something listens on 127.0.0.1:4840 inside the namespace.
  // A process started here that ends meanwhile (a server, node-opcua, Wine
  // or valgrind that cannot start) fails the wait at once with its own words.
  async waitForEndpoint(timeoutMs = 15000) {
    const running = this.processes.filter((p) => p.child.exitCode === null && p.child.signalCode === null);
    const tries = Math.ceil(timeoutMs / 50);
    const script = `for i in $(seq ${tries}); do (exec 3<>/dev/tcp/127.0.0.1/4840) 2>/dev/null && exit 0; sleep 0.05; done; exit 1`;
    const probe = spawn(...this.command('bash', ['-c', script]), { stdio: 'ignore' });
    const listening = new Promise((resolve) => probe.on('close', (code) => resolve(code === 0)));
    const ended = running.map((p) => p.done.then((result) => ({ process: p, result })));
    const outcome = await Promise.race([listening, ...ended]);
    if (outcome === true) return;
    probe.kill('SIGKILL');
    if (outcome === false) throw new Error(`nothing listens on 127.0.0.1:4840 after ${timeoutMs / 1000} s`);
    throw new Error(`${outcome.process.name} ended (${exitOf(outcome.result)}) before anything listened on ` +
      `127.0.0.1:4840${said(outcome.result)}`);
  }
  listeningSockets() {
    const [file, args] = this.command('ss', ['-Hltn']);
    return spawnSync(file, args, { encoding: 'utf8' }).stdout.trim().split('\n').filter(Boolean);
  }
  // Ends the scenario: a process of it still running (a test that failed
  // half-way) would keep the suite from ending.
  close() {
    for (const p of this.processes) {
      if (p.child.exitCode === null && p.child.signalCode === null) p.child.kill('SIGKILL');
    }
    this.holder.kill('SIGKILL');
    stopWineserver();
  }
}

// Under Wine, starts the namespace's wineserver and Wine's own processes
// ahead of the program, kept until the namespace closes: each run there then
// starts in under a second instead of three, and its output closes when it
// ends (Wine's processes, when the program starts them, inherit its output
// and hold it open until they end). Nothing to do on Linux, nor in a
// namespace that has them already: a suite's namespace shared by its
// scenarios warms up again only after another namespace took Wine over.
export async function warmUpWine(ns, timeoutMs = 120000) {
  if (!WINE || wineNs === ns) return;
  // Another namespace's wineserver, still running, would be taken as this
  // one's.
  stopWineserver();
  let failure = '';
  for (let attempt = 1; attempt <= 2; attempt++) {
    if (attempt > 1) console.error(`Wine did not start in the namespace ${failure}; trying once more`);
    const warmUp = start('sh', ['-c', 'wineserver -p && exec wine cmd /c exit'], { ns, stdin: 'ignore', name: "Wine's start" });
    const exited = new Promise((resolve) => warmUp.child.once('exit', () => resolve(true)));
    const inTime = await within(exited, timeoutMs);
    if (inTime && warmUp.child.exitCode === 0) {
      wineNs = ns;
      return;
    }
    // Wine's processes hold its output open until their wineserver ends.
    warmUp.child.kill('SIGKILL');
    stopWineserver();
    const result = await ended(warmUp, 30000);
    failure = inTime ? `(${exitOf(result)})${said(result)}` : `within ${timeoutMs / 1000} s`;
  }
  throw new Error(`Wine did not start in the namespace ${failure}`);
}

// What `promise` settles to, or null when `timeoutMs` passes first.
async function within(promise, timeoutMs) {
  let timer;
  const late = new Promise((resolve) => {
    timer = setTimeout(resolve, timeoutMs, null);
  });
  try {
    return await Promise.race([promise, late]);
  } finally {
    clearTimeout(timer);
  }
}

// A process's end, output closed, within `timeoutMs`: a process that does
// not end by then is killed and the wait fails, naming it and what it said,
// so that a hang fails its test instead of the suite's timeout.
export async function ended(process_, timeoutMs = 120000) {
  const result = await within(process_.done, timeoutMs);
  if (result) return result;
  const { child } = process_;
  const exited = child.exitCode !== null || child.signalCode !== null;
  child.kill('SIGKILL');
  throw new Error(`${process_.name} ` +
    (exited ? `ended (${exitOf(child)}), but its output was still open ${timeoutMs / 1000} s later`
            : `did not end within ${timeoutMs / 1000} s`) +
    `${said({ stderr: process_.stderrSoFar() })}\nstandard output so far:\n${process_.rawSoFar().slice(-3000)}`);
}

// Pauses `stream` whenever it has brought more than `bytesPerSecond` allow
// so far.
function throttle(stream, bytesPerSecond) {
  const began = Date.now();
  let bytes = 0;
  stream.on('data', (chunk) => {
    bytes += chunk.length;
    const ahead = began + (bytes * 1000) / bytesPerSecond - Date.now();
    if (ahead < 1) return;
    stream.pause();
    setTimeout(() => stream.resume(), ahead);
  });
}

// Stops reading `stream` once `afterBytes` have come, as a pager that is not
// scrolled: for `forMs`, then reads on, or with `close` closes its end
// instead, as a reader that goes away. `at` records when each happened.
function pauseAfter(stream, { afterBytes, forMs, close = false }, at) {
  let bytes = 0;
  const onData = (chunk) => {
    bytes += chunk.length;
    if (bytes < afterBytes) return;
    stream.off('data', onData);
    stream.pause();
    at.paused = Date.now();
    setTimeout(() => {
      at.resumed = Date.now();
      if (close) stream.destroy();
      else stream.resume();
    }, forMs);
  };
  stream.on('data', onData);
}

// Starts a process (inside `ns` when given) and collects what it writes.
// A `readBytesPerSecond` reads standard output no faster than that, as a
// slow terminal would: the program's writes wait for it; a `pause`
// ({ afterBytes, forMs, close }) stops reading for a while (pauseAfter).
export function start(file, args, { ns = null, env = {}, stdin = 'pipe', name = describe(file, args), readBytesPerSecond = 0, pause = null } = {}) {
  const [command, commandArgs] = ns ? ns.command(file, args) : [file, args];
  const child = spawn(command, commandArgs, {
    env: { ...process.env, ...env },
    stdio: [stdin, 'pipe', 'pipe'],
  });
  const out = [];
  const err = [];
  // A program that cannot be started at all ends with the reason as its error.
  child.on('error', (error) => err.push(Buffer.from(`${error.message}\n`)));
  child.stdout.on('data', (chunk) => out.push(chunk));
  if (readBytesPerSecond) throttle(child.stdout, readBytesPerSecond);
  const reader = {};
  if (pause) pauseAfter(child.stdout, pause, reader);
  child.stderr.on('data', (chunk) => err.push(chunk));
  // When the process itself ended: under Wine its output closes later, when
  // the Wine processes that it started (and that inherited it) end.
  let exitedAt = null;
  child.on('exit', () => {
    exitedAt = Date.now();
  });
  const done = new Promise((resolve) => {
    child.on('close', (code, signal) => {
      const stdout = Buffer.concat(out);
      resolve({ code, signal, exitedAt, raw: stdout, stdout: withoutLogLines(decodeOutput(stdout)), stderr: Buffer.concat(err).toString('utf8') });
    });
  });
  const process_ = {
    name,
    child,
    done,
    reader,
    rawSoFar: () => Buffer.concat(out).toString('latin1'),
    textSoFar: () => Buffer.concat(out).toString('utf8'),
    stderrSoFar: () => Buffer.concat(err).toString('utf8'),
    async waitForOutput(pattern, timeoutMs = 15000) {
      const deadline = Date.now() + timeoutMs;
      while (Date.now() < deadline) {
        if (pattern.test(Buffer.concat(out).toString('utf8'))) return;
        if (child.exitCode !== null || child.signalCode !== null) break;
        await new Promise((r) => setTimeout(r, 20));
      }
      const ended = child.exitCode !== null || child.signalCode !== null;
      throw new Error(`no ${pattern} in the output of ${process_.name}` +
        (ended ? ` (${exitOf(child)})${said({ stderr: Buffer.concat(err).toString('utf8') })}` : '') +
        `\nstandard output: ${Buffer.concat(out).toString('utf8')}`);
    },
  };
  if (ns) ns.processes.push(process_);
  if (ns?.forSuite) unref(child);
  return process_;
}

// A process that does not keep the suite from ending.
function unref(child) {
  child.unref();
  for (const stream of [child.stdin, child.stdout, child.stderr]) stream?.unref?.();
}

// A peer that takes commands on standard input, one a line, and answers
// each on a line of its own ("#<n> <answer>"): a server switched from one
// scenario to the next, a client asked for one walk after another.
export function controlled(process_) {
  let asked = 0;
  // A peer so started ends when its standard input closes: when the suite
  // ends, however it ends.
  process_.child.stdin.on('error', () => {});
  return {
    process: process_,
    async ask(command, timeoutMs = 60000) {
      const n = ++asked;
      process_.child.stdin.write(`${n} ${command}\n`);
      const answer = new RegExp(`^#${n} (.*)\n`, 'm');
      await process_.waitForOutput(answer, timeoutMs);
      return answer.exec(process_.textSoFar())[1];
    },
  };
}

// What runs now, for a suite that runs out of time: ctest's timeout would
// end it without a word. The suite's limit comes from ctest (E2E_TIMEOUT_S);
// shortly before it the suite ends itself, naming the scenarios it was in.
const current = new Set();
export async function inScenario(name, work) {
  current.add(name);
  try {
    return await work();
  } finally {
    current.delete(name);
  }
}
const SUITE_LIMIT_S = Number(process.env.E2E_TIMEOUT_S || 0);
if (SUITE_LIMIT_S > 0) {
  const margin = Math.min(30, SUITE_LIMIT_S / 10);
  setTimeout(() => {
    const where = current.size ? [...current].join('; ') : 'no scenario (between scenarios)';
    process.stderr.write(`\nThe suite ran out of its ${SUITE_LIMIT_S} s in: ${where}\n`);
    process.exit(1);
  }, (SUITE_LIMIT_S - margin) * 1000).unref();
}

// A process for messages: the program and its first arguments.
function describe(file, args) {
  const words = [file, ...args].map((word) => word.split('/').at(-1) || word);
  return `"${words.slice(0, 4).join(' ')}${words.length > 4 ? ' ...' : ''}"`;
}

const exitOf = ({ code, signal, exitCode, signalCode }) =>
  (signal ?? signalCode) ? `signal ${signal ?? signalCode}` : `exit code ${code ?? exitCode}`;
// The end of what an ended process wrote to standard error, for a message.
const said = ({ stderr }) => {
  const text = stderr.trim();
  return text ? `; its standard error ends:\n${text.slice(-3000)}` : '; its standard error is empty';
};

// Runs the program to its end with the given standard input.
export async function run(args, { ns = null, env = {}, input = '', timeoutMs = 60000, bin = BIN, readBytesPerSecond = 0 } = {}) {
  if (!ns) stopWineserver();
  // A suite's namespace may have lent Wine to another meanwhile.
  if (ns?.forSuite && bin === BIN) await warmUpWine(ns);
  const process_ = start(bin, args, { ns, env, readBytesPerSecond });
  process_.child.stdin.on('error', () => {});
  process_.child.stdin.end(input);
  return endedOrKilled(process_, timeoutMs);
}

// A process's end; one still running after `timeoutMs` is killed, and that
// end is what comes back, its output allowed a while to close.
async function endedOrKilled(process_, timeoutMs) {
  const timer = setTimeout(() => process_.child.kill('SIGKILL'), timeoutMs);
  try {
    return await ended(process_, timeoutMs + 15000);
  } finally {
    clearTimeout(timer);
  }
}

// Runs the program with standard output a pipe whose reader has already gone.
export async function runIntoClosedPipe(args, { env = {} } = {}) {
  const script = 'import os, subprocess, sys\n' +
    'r, w = os.pipe()\nos.close(r)\n' +
    'sys.exit(subprocess.run(sys.argv[1:], stdout=w, stdin=subprocess.DEVNULL).returncode)\n';
  const program = start(...inNewNetNs('exec python3 -c "$0" "$@"', script, BIN, ...args), { env, stdin: 'ignore' });
  return program.done;
}

// Runs the program in a namespace of its own (loopback up, nothing listening).
export async function runIsolated(args, options = {}) {
  const ns = await NetNs.create();
  try {
    return await run(args, { ...options, ns });
  } finally {
    ns.close();
  }
}

// Starts `opcua-demo -server` in `ns` and waits until it serves.
export async function startServer(ns, { env = {}, wrapper = [], bin = BIN } = {}) {
  if (ns.forSuite && bin === BIN) await warmUpWine(ns);
  const [file, args] = wrapper.length ? [wrapper[0], [...wrapper.slice(1), bin, '-server']] : [bin, ['-server']];
  const server = start(file, args, { ns, env, stdin: 'ignore' });
  await ns.waitForEndpoint(wrapper.length || WINE ? 120000 : 15000);
  return server;
}

// Ends a server with Ctrl+C (SIGINT); one that is still there after a while
// fails the test.
export async function stopWithCtrlC(server) {
  server.child.kill('SIGINT');
  return ended(server);
}

// The client peer of a suite's namespace, started on first use (or ahead,
// while the suite waits for something else).
export function peerClientIn(ns) {
  ns.peerClient ??= controlled(start(process.execPath, [join(HERE, 'peer_client.mjs'), 'serve'], { ns, name: 'the peer client' }));
  return ns.peerClient;
}

// What a suite starts ahead, while its first scenarios run: where Wine
// runs, namespaces take turns, so nothing is started ahead there.
export function startAhead(...starts) {
  if (WINE) return;
  for (const begin of starts) Promise.resolve().then(begin).catch(() => {});
}

// Runs a node-opcua helper script inside `ns`; it prints one line RESULT:<json>.
// In a suite's namespace the client peer stays, loaded once, and takes
// one request after another.
export async function runPeer(script, args, ns, { timeoutMs = 120000 } = {}) {
  if (script === 'peer_client.mjs' && ns.forSuite) {
    const answer = await peerClientIn(ns).ask(args.join(' '), timeoutMs);
    if (!answer.startsWith('RESULT:')) throw new Error(`${script} ${args.join(' ')} failed: ${JSON.parse(answer.slice(6))}`);
    return JSON.parse(answer.slice('RESULT:'.length));
  }
  const peer = start(process.execPath, [join(HERE, script), ...args], { ns, stdin: 'ignore' });
  const result = await endedOrKilled(peer, timeoutMs);
  const text = result.raw.toString('utf8');
  const line = text.split('\n').find((l) => l.startsWith('RESULT:'));
  if (result.code !== 0 || !line) throw new Error(`${script} failed (${result.code}): ${result.stderr}\n${text}`);
  return JSON.parse(line.slice('RESULT:'.length));
}

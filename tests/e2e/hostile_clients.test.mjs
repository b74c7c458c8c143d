// Clients that try to change the server, hold it or make it grow, against
// the shipped server (one for the suite): each attack runs beside a client
// that reads all the while, and the server's peak memory is taken for each.
// What our own client and node-opcua's see of the server afterwards is what
// they saw before.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { closeSync, constants, openSync, readFileSync, readSync, writeFileSync, writeSync } from 'node:fs';
import { join } from 'node:path';
import { BIN, HERE, NetNs, WINE, ended, run, runPeer, scratchDir, start, startServer, warmUpWine } from './harness.mjs';

const MiB = 1024 * 1024;
// The longest another client may wait for a read, and how many of its
// reads it must do, under any attack; the stop's bound; and what a loaded
// machine adds to these.
const WORST_READ_MS = 100;
const READ_SHARE = 0.95;
const STOP_MS = 1000;
const SLACK_MS = 400;
const PEAK_LIMIT = 64 * MiB;
// AddressSanitizer keeps freed memory aside for a while (its quarantine, 256
// MiB) and adds its own, so the server's peak says nothing there.
const SANITIZED = Boolean(process.env.OPCUA_DEMO_SANITIZED);
// Wine turns SIGINT into Ctrl+C, and ends a process at SIGTERM before its
// Windows code sees it.
const STOP_SIGNAL = WINE ? 'SIGINT' : 'SIGTERM';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));


let server = null;
const served = NetNs.once(async (ns) => {
  server = await startServer(ns);
});

// The server's peak resident memory since the last reset, in bytes.
function peakSinceReset() {
  const status = readFileSync(`/proc/${server.child.pid}/status`, 'utf8');
  return Number(/VmHWM:\s+(\d+) kB/.exec(status)[1]) * 1024;
}
function resetPeak() {
  writeFileSync(`/proc/${server.child.pid}/clear_refs`, '5');
}

// Runs an attack of peer_hostile_client.mjs; its result, with the server's
// peak memory meanwhile.
async function attack(name, t, args = []) {
  const ns = await served();
  resetPeak();
  const result = await runPeer('peer_hostile_client.mjs', [name, ...args], ns);
  result.serverPeakMiB = Math.round(peakSinceReset() / MiB);
  t.diagnostic(`${name}: ${JSON.stringify(result)}`);
  return result;
}

function assertBystanderServed(result, worstMs = WORST_READ_MS + SLACK_MS) {
  assert.ok(result.bystander.reads > 0, 'the bystander read');
  assert.ok(result.bystander.worstMs <= worstMs,
    `the bystander waited ${result.bystander.worstMs} ms for a read (at most ${worstMs})`);
}

// Another client reads as often as it would without the attack.
function assertBystanderReadOn(result) {
  assertBystanderServed(result);
  // The sanitizers make the server's work several times as long: thirty
  // clients coming back at once take more of its time there.
  const slack = SANITIZED ? 0.35 : WINE ? 0.15 : 0.05;
  assert.ok(result.bystander.share >= READ_SHARE - slack,
    `the bystander did ${result.bystander.share * 100} % of its reads`);
}

function assertPeakBounded(result) {
  if (SANITIZED) return;
  assert.ok(result.serverPeakMiB * MiB <= PEAK_LIMIT, `server peak ${result.serverPeakMiB} MiB`);
}

// The walk without the sessions and subscriptions open at the time: each
// session is an Object of its own below SessionsDiagnosticsSummary, the
// walking client's among them, and each subscription a Variable named by
// its id below SubscriptionDiagnosticsArray. What else is below
// SessionsDiagnosticsSummary comes in the order the stack's references
// have after sessions came and went, so it is compared in any order.
function withoutSessions(stdout) {
  const lines = stdout.split('\r\n');
  const kept = [];
  let summaryIndent = -1;
  let arrayIndent = -1;
  let skipDeeperThan = -1;
  let summaryChildren = [];
  const endSummary = () => {
    kept.push(...summaryChildren.map((child) => child.join('\r\n')).sort());
    summaryChildren = [];
    summaryIndent = -1;
  };
  for (const line of lines) {
    const indent = line.length - line.trimStart().length;
    if (skipDeeperThan >= 0 && indent > skipDeeperThan) continue;
    skipDeeperThan = -1;
    if (summaryIndent >= 0 && indent <= summaryIndent) endSummary();
    if (arrayIndent >= 0 && indent <= arrayIndent) arrayIndent = -1;
    if (line.trim() === '[Object] SessionsDiagnosticsSummary') {
      kept.push(line);
      summaryIndent = indent;
      continue;
    }
    if (line.trim() === '[Variable] SubscriptionDiagnosticsArray') arrayIndent = indent;
    else if ((summaryIndent >= 0 && indent === summaryIndent + 2 && line.trim().startsWith('[Object] ')) ||
             (arrayIndent >= 0 && indent === arrayIndent + 2 && /^\[Variable\] \d+$/.test(line.trim()))) {
      skipDeeperThan = indent;
      continue;
    }
    if (summaryIndent >= 0 && indent === summaryIndent + 2) summaryChildren.push([line]);
    else if (summaryIndent >= 0) summaryChildren.at(-1).push(line);
    else kept.push(line);
  }
  if (summaryIndent >= 0) endSummary();
  return kept.join('\r\n');
}

let before;
test('before the attacks: the walk and identity our client prints', async () => {
  const ns = await served();
  before = await run(['-client'], { ns });
  assert.equal(before.code, 0);
  assert.match(before.stdout, /\[Variable\] Simulated Raw ADC/);
});

test('node management is refused to every session, and each refusal logged a few times a second at most', async (t) => {
  const result = await attack('manage', t);
  const denied = (count) => ({ service: 'Good', results: Array(count).fill('BadUserAccessDenied') });
  assert.deepEqual(result.addNodes, denied(1));
  assert.deepEqual(result.addReferences, denied(1));
  assert.deepEqual(result.deleteNodes, denied(2));
  assert.deepEqual(result.deleteReferences, denied(1));
  assert.deepEqual(result.hundredDeletes, denied(100));
  assert.deepEqual(result.tooManyDeletes, { service: 'BadTooManyOperations', results: [] });
  // 105 refusals within a few milliseconds, then one more a second later:
  // five lines, then one that counts the hundred passed over.
  const refusals = server.textSoFar().split('\n').filter((line) => / refused for session /.test(line));
  assert.deepEqual(refusals.map((line) => /(\w+) refused for session/.exec(line)[1]),
    ['AddNodes', 'AddReferences', 'DeleteNodes', 'DeleteNodes', 'DeleteReferences', 'DeleteNodes'], refusals.join('\n'));
  assert.ok(refusals.every((line) => /session ns=1;g=[-0-9a-f]+ "raw client": the address space is read-only/.test(line)));
  assert.match(refusals.at(-1), /\(100 more refused before, not logged\)$/);
});

function nonReadersTest(count) {
  test(`${count} client${count > 1 ? 's' : ''} that never read${count > 1 ? '' : 's'} and come${count > 1 ? '' : 's'} back when cut: each is let go at the bound, another client reads on undisturbed`, async (t) => {
    const seconds = 4;
    const result = await attack('non-readers', t, [String(count), String(seconds)]);
    // Let go after the bound and back again, each of them.
    assert.ok(result.connections >= 2 * count, `${result.connections} connections made`);
    assert.match(server.textSoFar(), /TCP \d+\t\| Closed: (the client took nothing of its replies for 2000 ms|it sent \d+ bytes of requests while its replies waited)/);
    assertBystanderReadOn(result);
    assertPeakBounded(result);
  });
}

nonReadersTest(1);

test('a slow reader (300 kB/s) with 15 MB of replies asked ahead reads on, not cut', async (t) => {
  const result = await attack('slow-reader-ahead', t, ['15', '300000', '5']);
  assert.equal(result.cut, false, 'the server cut the slow reader');
  // Far beyond the sockets' buffers, at the reader's own pace.
  assert.ok(result.bytes >= 0.8 * 300000 * 5, `${result.bytes} bytes read in ${result.seconds} s`);
  assertBystanderReadOn(result);
  assertPeakBounded(result);
});

nonReadersTest(30);

test('a slow reader (100 kB/s) is served in full', async (t) => {
  const result = await attack('slow-reader', t);
  assert.equal(result.answered, result.requests);
  assertPeakBounded(result);
});

test('channels sending chunks of a message without end: each ends at the message limit, the server stays small', async (t) => {
  const result = await attack('chunk-flood', t);
  assert.ok(result.rounds >= 2, `${result.rounds} rounds of flooding`);
  assert.equal(result.leftOpen, 0, 'flooders whose connection the server kept');
  assertBystanderServed(result, 1000);
  assertPeakBounded(result);
});

test('a Browse of 100,000 nodes is refused at once by its count, and a larger message ends only its connection', async (t) => {
  const result = await attack('huge-browse', t);
  assert.deepEqual(result.hundredThousand, ['BadTooManyOperations']);
  assert.ok(result.slowestAnswerMs < 1000, `answered after ${result.slowestAnswerMs} ms`);
  // The stack's ERR, or only the close when it came while the request was
  // still being sent.
  assert.match(result.threeHundredThousand, /^ERR 0x80|^connection closed/);
  assertBystanderServed(result, 1000);
  assertPeakBounded(result);
});

test('what the server withstood before still holds: slow HELs, channels without a session, idle connections, large reads, many monitored items', async (t) => {
  const result = await attack('held', t);
  assert.equal(result.read, 'BadTooManyOperations');
  // 20,000 asked in one subscription: as many as a subscription may hold.
  assert.equal(result.monitored, 500);
  assertBystanderServed(result, 1000);
  assertPeakBounded(result);
});

test('after the attacks: our client prints the same walk and identity', async () => {
  const ns = await served();
  const after = await run(['-client'], { ns });
  assert.equal(after.code, 0);
  assert.equal(withoutSessions(after.stdout), withoutSessions(before.stdout));
  assert.doesNotMatch(after.stdout, /Injected/);
});

test(`${STOP_SIGNAL} stops the server within a second while thirty clients keep filling its sockets`, async () => {
  const ns = await served();
  const holder = start(process.execPath, [join(HERE, 'peer_hostile_client.mjs'), 'hold'], { ns, stdin: 'ignore' });
  try {
    await holder.waitForOutput(/HOLDING/, 60000);
    const asked = Date.now();
    server.child.kill(STOP_SIGNAL);
    const result = await ended(server, 30000);
    const tookMs = result.exitedAt - asked;
    assert.equal(result.code, 0);
    assert.ok(result.stdout.endsWith('Server stopped cleanly.\r\n'));
    assert.ok(tookMs <= STOP_MS + SLACK_MS, `the stop took ${tookMs} ms`);
  } finally {
    holder.child.kill('SIGKILL');
  }
});

// What a client holds: sessions and subscriptions
// The attacks whose stop is measured end their server, with the attack's
// traces still in it; the next test starts another in the suite's namespace.

// The stop (SIGTERM to the end of the process) with what a loaded machine
// and Wine add to the second the server is given.
const STOP_BOUND_MS = WINE ? 3000 : 1000 + SLACK_MS;
// Another client's worst read during an attack: 100 ms measured, 500 ms on
// a loaded machine or under the sanitizers.
const BYSTANDER_BOUND_MS = 500;
const SUBSCRIPTION_PEAK_LIMIT = 128 * MiB;

const running = (p) => p.child.exitCode === null && p.child.signalCode === null;

// The suite's namespace with a server running in it: the last one, or a
// new one once the last was stopped.
async function serverRunning() {
  const ns = await served();
  if (running(server)) return ns;
  // The clients of the attacks before, to their end: a process of the
  // namespace that ends while a server starts fails its start.
  const ending = ns.processes.filter((p) => p !== server && p.child.killed);
  while (ending.some(running)) await sleep(20);
  server = await startServer(ns);
  return ns;
}

async function stopTime() {
  const asked = Date.now();
  server.child.kill(STOP_SIGNAL);
  const result = await ended(server, 30000);
  assert.equal(result.code, 0);
  assert.ok(result.stdout.endsWith('Server stopped cleanly.\r\n'));
  return result.exitedAt - asked;
}

test('refusals passed over are counted when their session closes within the second', async (t) => {
  const ns = await serverRunning();
  const before = server.textSoFar().length;
  const result = await runPeer('peer_hostile_client.mjs', ['refuse-and-close'], ns);
  t.diagnostic(`refuse-and-close: ${JSON.stringify(result)}`);
  assert.deepEqual(result.refused, { service: 'Good', results: Array(8).fill('BadUserAccessDenied') });
  assert.equal(result.closed, 'Good');
  const lines = server.textSoFar().slice(before).split('\n');
  assert.equal(lines.filter((line) => / refused for session /.test(line)).length, 5);
  assert.equal(lines.filter((line) => /Session ns=1;g=[-0-9a-f]+ "raw client" closed: 3 more node management requests refused before, not logged$/.test(line)).length, 1,
    lines.join('\n'));
});

test('sessions left behind give way: after 100 abandoned with an hour asked, a new client gets its session at once; one that comes back first reactivates its own', async (t) => {
  await serverRunning();
  const result = await attack('abandon-sessions', t);
  const stopMs = await stopTime();
  t.diagnostic(`stop after ${stopMs} ms`);
  assert.equal(result.revisedSessionTimeout, 300000, 'the timeout granted, of an hour asked');
  assert.equal(result.reactivated, 'Good');
  assert.equal(result.readBack, 'Good');
  assert.deepEqual(result.refusedWhileAbandoning, []);
  assert.equal(result.newcomer.created, 'Good', JSON.stringify(result.newcomer));
  assert.equal(result.newcomer.read, 'Good');
  assert.ok(result.newcomer.ms < 1000, `the new client waited ${result.newcomer.ms} ms`);
  assert.match(server.textSoFar(), /Session ns=1;g=[-0-9a-f]+ "raw client" closed to make room for a new session: without a secure channel for \d+ s/);
  assertBystanderServed(result, BYSTANDER_BOUND_MS);
  assertPeakBounded(result);
  assert.ok(stopMs <= STOP_BOUND_MS, `the stop took ${stopMs} ms`);
});

test('a session of 50 subscriptions of 2,000 monitored items, sampled at 0 ms and never acknowledged, gets what the limits allow; the server stays small and stops at once', async (t) => {
  const ns = await serverRunning();
  resetPeak();
  const flood = start(process.execPath, [join(HERE, 'peer_hostile_client.mjs'), 'subscription-flood'], { ns, stdin: 'ignore' });
  try {
    await flood.waitForOutput(/^RESULT:/m, 60000);
    const result = JSON.parse(/^RESULT:(.*)$/m.exec(flood.textSoFar())[1]);
    result.serverPeakMiB = Math.round(peakSinceReset() / MiB);
    const stopMs = await stopTime();
    t.diagnostic(`subscription-flood: ${JSON.stringify(result)}, stop after ${stopMs} ms`);
    assert.equal(result.counts['subscription Good'], 10);
    assert.equal(result.counts['subscription BadTooManySubscriptions'], 40);
    assert.equal(result.monitored, 5000);
    assert.deepEqual(result.revised, { publishingInterval: 100, samplingInterval: 50, queueSize: 10 });
    assert.ok(result.notifications > 0, 'the flooder is served what it subscribed to');
    assertBystanderServed(result, BYSTANDER_BOUND_MS);
    if (!SANITIZED) assert.ok(result.serverPeakMiB * MiB <= SUBSCRIPTION_PEAK_LIMIT, `server peak ${result.serverPeakMiB} MiB`);
    assert.ok(stopMs <= STOP_BOUND_MS, `the stop took ${stopMs} ms`);
  } finally {
    flood.child.kill('SIGKILL');
  }
});

// The console and the log

// What clients make the server log, for the whole server
// (server/log_budget.h): a burst, then a rate, and a line now and then that
// counts the rest.
const LOG_BURST_LINES = 200;
const LOG_LINES_PER_SECOND = 20;
const LOG_GOAL_BYTES_PER_SECOND = 1e6 / 20;
// From the stop signal to the server deleted and its port released.
const STOP_LIMIT_MS = 1000;


// The suite's namespace for a server of a test's own: the suite's server
// stopped (the stop's own test does it, unless left out), and the
// processes that were killed ended.
async function withoutSuiteServer() {
  const ns = await served();
  if (server.child.exitCode === null) {
    server.child.kill(STOP_SIGNAL);
    await ended(server, 30000);
  }
  const running = (p) => p.child.killed && p.child.exitCode === null && p.child.signalCode === null;
  while (ns.processes.some(running)) await sleep(20);
  return ns;
}

// Churn and refusals for `seconds` against `logged`, a server of its own:
// the log written meanwhile, and what the peer's bystander got.
async function churnAndRefusals(logged, seconds, ns, t) {
  const before = logged.rawSoFar().length;
  const result = await runPeer('peer_hostile_client.mjs', ['churn', String(seconds), '50'], ns);
  const log = logged.rawSoFar().slice(before);
  const lines = log.split('\n').length - 1;
  t.diagnostic(`churn and refusals for ${seconds} s: ${log.length} bytes, ${lines} lines of log; ${JSON.stringify(result)}`);
  return { result, log, lines };
}

test('churn and 50 sessions asking for DeleteNodes: the whole log stays within one budget, the rest counted', async (t) => {
  const ns = await withoutSuiteServer();
  const logged = await startServer(ns);
  const seconds = 4;
  const { result, log, lines } = await churnAndRefusals(logged, seconds, ns, t);
  assert.ok(result.sessions > 10 && result.refusals > 1000, 'the attack ran');
  assert.ok(log.length <= LOG_GOAL_BYTES_PER_SECOND * seconds, `${log.length} bytes of log in ${seconds} s`);
  // The budget's lines, one count a second and the first line of each kind.
  assert.ok(lines <= LOG_BURST_LINES + (LOG_LINES_PER_SECOND + 1) * (seconds + 1) + 50, `${lines} lines of log`);
  assert.match(log, / refused for session /);
  assert.match(log, /warn\/server(\x1b\[0m)?\tLog budget: \d+ lines that clients caused not logged \(beyond 200 at once and 20 a second\)\n/);
  assertBystanderServed(result, 1000);
  logged.child.kill(STOP_SIGNAL);
  const stopped = await ended(logged, 30000);
  assert.equal(stopped.code, 0);
  // The shut-down's lines are the server's own, the budget spent or not:
  // the listening socket's close among them.
  const shutDown = stopped.raw.toString('utf8').split('Received SIGINT interrupt. Stopping the server.\n')[1] ?? '';
  assert.match(shutDown, /TCP \d+\t\| Socket closed\n/);
  assert.ok(stopped.stdout.endsWith('Server stopped cleanly.\r\n'));
});

// A server whose standard output is a pipe (a FIFO) that the test reads
// only when it says, filled ahead with NUL bytes (which the server never
// writes) once the server has started: from then on the server finds it
// full.
async function startServerIntoUnreadPipe(ns) {
  await warmUpWine(ns);
  const fifo = join(scratchDir(), 'stdout');
  spawnSync('mkfifo', [fifo]);
  const readEnd = openSync(fifo, constants.O_RDONLY | constants.O_NONBLOCK);
  const writeEnd = openSync(fifo, constants.O_WRONLY);
  const child = spawn(...ns.command(BIN, ['-server']), { stdio: ['ignore', writeEnd, 'ignore'] });
  closeSync(writeEnd);
  child.unref();
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal, stderr: '' })));
  ns.processes.push({ name: 'the server writing into an unread pipe', child, done: exited });
  const chunks = [];
  const chunk = Buffer.alloc(65536);
  const server = {
    child,
    exited,
    // Takes what the pipe holds now; true once its writer has ended.
    read() {
      for (;;) {
        let n;
        try {
          n = readSync(readEnd, chunk);
        } catch (error) {
          if (error.code === 'EAGAIN') return false;
          throw error;
        }
        if (n === 0) return true;
        chunks.push(Buffer.from(chunk.subarray(0, n)));
      }
    },
    fill() {
      const filler = openSync(fifo, constants.O_WRONLY | constants.O_NONBLOCK);
      for (const size of [4096, 512, 64, 1]) {
        try {
          for (;;) writeSync(filler, Buffer.alloc(size));
        } catch (error) {
          if (error.code !== 'EAGAIN') throw error;
        }
      }
      closeSync(filler);
    },
    text: () => Buffer.concat(chunks).toString('latin1').replaceAll('\0', ''),
    async readToEnd(timeoutMs = 30000) {
      const deadline = Date.now() + timeoutMs;
      while (!server.read()) {
        if (Date.now() > deadline) throw new Error(`the server's output did not end:\n${server.text().slice(-2000)}`);
        await sleep(20);
      }
      closeSync(readEnd);
    },
  };
  await ns.waitForEndpoint(WINE ? 120000 : 15000);
  return server;
}

test(`an unread console: the server serves on, ${STOP_SIGNAL} stops it within 1 s, and once read the dropped lines are counted and its last line follows`, async (t) => {
  const ns = await withoutSuiteServer();
  const server = await startServerIntoUnreadPipe(ns);
  server.read();
  server.fill();
  const churn = start(process.execPath, [join(HERE, 'peer_hostile_client.mjs'), 'churn', '60'], { ns, stdin: 'ignore' });
  try {
    await churn.waitForOutput(/CHURNING/, 60000);
    await sleep(1500);
    const asked = Date.now();
    server.child.kill(STOP_SIGNAL);
    while (ns.listeningSockets().length > 0 && Date.now() - asked < 10000) await sleep(10);
    const stopMs = Date.now() - asked;
    t.diagnostic(`port released ${stopMs} ms after ${STOP_SIGNAL}`);
    assert.ok(stopMs <= STOP_LIMIT_MS, `the port was released ${stopMs} ms after ${STOP_SIGNAL}`);
    const result = JSON.parse((await ended(churn, 30000)).raw.toString().split('\n').find((l) => l.startsWith('RESULT:')).slice(7));
    t.diagnostic(JSON.stringify(result));
    assert.ok(result.bystander.reads >= 10, `the bystander read ${result.bystander.reads} times`);
    assertBystanderServed(result, 1000);
  } finally {
    churn.child.kill('SIGKILL');
  }
  await server.readToEnd();
  const text = server.text();
  // The server is not waited for by the event loop (unref): a timer keeps
  // the test alive until its exit comes.
  let timer;
  const late = new Promise((resolve) => { timer = setTimeout(() => resolve({ code: 'no exit within 30 s' }), 30000); });
  const exited = await Promise.race([server.exited, late]);
  clearTimeout(timer);
  assert.equal(exited.code, 0);
  assert.match(text, /warn\/server(\x1b\[0m)?\tLog output: \d+ lines dropped while the output took none\n/);
  assert.ok(text.endsWith('Server stopped cleanly.\r\n'), text.slice(-500));
});

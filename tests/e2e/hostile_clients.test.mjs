// Clients that try to change the server, hold it or make it grow, against
// the shipped server (one for the suite): each attack runs beside a client
// that reads all the while, and the server's peak memory is taken for each.
// What our own client and node-opcua's see of the server afterwards is what
// they saw before.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { HERE, NetNs, WINE, ended, run, runPeer, start, startServer } from './harness.mjs';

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
  const slack = SANITIZED || WINE ? 0.15 : 0.05;
  assert.ok(result.bystander.share >= READ_SHARE - slack,
    `the bystander did ${result.bystander.share * 100} % of its reads`);
}

function assertPeakBounded(result) {
  if (SANITIZED) return;
  assert.ok(result.serverPeakMiB * MiB <= PEAK_LIMIT, `server peak ${result.serverPeakMiB} MiB`);
}

// The walk without the sessions open at the time: each is an Object of its
// own below SessionsDiagnosticsSummary, the walking client's among them.
function withoutSessions(stdout) {
  const lines = stdout.split('\r\n');
  const kept = [];
  let summaryIndent = -1;
  let skipDeeperThan = -1;
  for (const line of lines) {
    const indent = line.length - line.trimStart().length;
    if (skipDeeperThan >= 0 && indent > skipDeeperThan) continue;
    skipDeeperThan = -1;
    if (summaryIndent >= 0 && indent <= summaryIndent) summaryIndent = -1;
    if (line.trim() === '[Object] SessionsDiagnosticsSummary') summaryIndent = indent;
    else if (summaryIndent >= 0 && indent === summaryIndent + 2 && line.trim().startsWith('[Object] ')) {
      skipDeeperThan = indent;
      continue;
    }
    kept.push(line);
  }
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
    const seconds = 6;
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
  assert.equal(result.monitored, 20000);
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

// A reader that stops reading for a while (a pager not scrolled, a terminal
// stopped with Ctrl+S) against a server whose security tokens live a few
// seconds: the client serves its events while its output waits, so the walk
// outlasts a pause of several token lifetimes and comes out as without it;
// a reader that goes away meanwhile is the usual output error, at once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { BIN, FIXTURE_SERVER, WINE, NetNs, ended, inScenario, start, warmUpWine } from './harness.mjs';
import { report } from './walk_output.mjs';

// Under Wine every round is slower and less even: longer tokens there.
const TOKEN_MS = WINE ? 5000 : 3000;
const PAUSE_MS = 4 * TOKEN_MS;
// More objects than the walk holds ahead (50,000 references), so that a
// walk that kept asking while paused would show in its memory.
const FOLDERS = 60;
const OBJECTS = 1000;
// The pause begins well into the walk, after about 4,000 lines.
const PAUSE_AFTER_BYTES = 100000;

const space = NetNs.once(async (ns) => {
  start(FIXTURE_SERVER, ['short-tokens', String(TOKEN_MS), String(FOLDERS), String(OBJECTS)], { ns, stdin: 'ignore' });
  await ns.waitForEndpoint(60000);
});

// The peak resident memory of a Linux process, sampled until it ends (its
// high-water mark only grows); null under Wine, where the process is Wine's.
function peakMemory(child) {
  if (WINE) return () => null;
  let peakKiB = null;
  const sample = () => {
    try {
      const match = /^VmHWM:\s+(\d+) kB/m.exec(readFileSync(`/proc/${child.pid}/status`, 'utf8'));
      if (match) peakKiB = Number(match[1]);
    } catch {
      // ended
    }
  };
  const timer = setInterval(sample, 50);
  child.once('exit', () => clearInterval(timer));
  return () => peakKiB;
}

async function runClient(pause = null) {
  const ns = await space();
  await warmUpWine(ns);
  const client = start(BIN, ['-client'], { ns, pause });
  const peak = peakMemory(client.child);
  client.child.stdin.on('error', () => {});
  client.child.stdin.end();
  const result = await ended(client, 300000);
  return { ...result, reader: client.reader, peakKiB: peak() };
}

const renewals = (raw) => [...raw.toString('utf8').matchAll(/\| SecureChannel renewed/g)].length;

test(`a reader paused for ${PAUSE_MS / 1000} s (tokens of ${TOKEN_MS / 1000} s) gets the whole walk, as without the pause`, async () => {
  await inScenario('paused reader', async () => {
    const unpaused = await runClient();
    assert.equal(unpaused.code, 0, unpaused.stderr);
    const paused = await runClient({ afterBytes: PAUSE_AFTER_BYTES, forMs: PAUSE_MS });
    assert.equal(paused.code, 0, paused.stderr);
    assert.ok(paused.reader.resumed, 'the reader paused');
    const lines = report(paused.stdout);
    assert.equal(lines.filter((line) => /^ {2}\[Object\] Object \d+$/.test(line)).length, FOLDERS * OBJECTS);
    assert.ok(paused.stdout === unpaused.stdout, 'the output differs from the unpaused run');
    // The channel was renewed while the reader paused; those log lines came
    // out once it read again.
    assert.ok(renewals(paused.raw) >= renewals(unpaused.raw) + Math.floor(PAUSE_MS / TOKEN_MS) - 1,
              `renewals: ${renewals(paused.raw)} paused, ${renewals(unpaused.raw)} not`);
    if (paused.peakKiB !== null) {
      console.log(`peak memory: ${paused.peakKiB} KiB paused, ${unpaused.peakKiB} KiB not; ` +
                  `${lines.length} lines; pause ${PAUSE_MS} ms; tokens ${TOKEN_MS} ms`);
      assert.ok(paused.peakKiB < unpaused.peakKiB + 16 * 1024, 'the paused walk held more than the look-ahead allows');
    }
  });
});

test('a reader that goes away while paused: the output error at once, no hang', async () => {
  await inScenario('reader gone while paused', async () => {
    const result = await runClient({ afterBytes: PAUSE_AFTER_BYTES, forMs: 2 * TOKEN_MS, close: true });
    assert.equal(result.signal, null);
    assert.equal(result.code, 1, 'the report cannot be written to standard output either');
    assert.match(result.stderr, /^opcua-demo: unhandled error IoError: (Broken pipe|The pipe is being closed)/m);
    const afterClose = result.exitedAt - result.reader.resumed;
    // A client still waiting for its gone reader would not end at all.
    assert.ok(afterClose < (WINE ? 15000 : 5000), `ended ${afterClose} ms after its reader went away`);
  });
});

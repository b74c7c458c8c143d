// Peers whose text reaches the stack's own log lines: whatever they send, the
// program's output keeps its lines, and the only escape sequences in it are
// the stack's colours of the level names.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  FIXTURE_SERVER, LOG_LINE, NetNs, WINE, crlf, run, runPeer, start, startServer, stopWithCtrlC, warmUpWine,
} from './harness.mjs';

const FFFD = '\uFFFD';
const LEVEL_COLOURS = /\x1b\[(?:3[1235]|0)m/g;

// The output as lines: ours end in CR LF, the stack's in a bare LF and start
// with their timestamp. Nothing else, and no CR but in our line ends.
function outputLines(raw) {
  const text = raw.toString('utf8');
  assert.ok(text.endsWith('\n'), 'the output ends with a line end');
  const lines = text.slice(0, -1).split('\n');
  for (const line of lines) {
    const ours = line.endsWith('\r');
    assert.ok(ours || LOG_LINE.test(line), `neither ours nor the stack's: ${JSON.stringify(line)}`);
    assert.ok(!line.slice(0, ours ? -1 : undefined).includes('\r'), `a CR inside ${JSON.stringify(line)}`);
  }
  return lines.map((line) => (line.endsWith('\r') ? line.slice(0, -1) : line));
}

function assertNoEscapesButColours(raw) {
  const text = raw.toString('utf8').replace(LEVEL_COLOURS, '');
  // Every control character but tab, CR and LF, and the C1 controls.
  assert.doesNotMatch(text, /[\x00-\x08\x0b-\x0c\x0e-\x1f\x7f-\x9f]/);
  if (WINE) assert.equal(text, raw.toString('utf8'), 'no colours on Windows');
}

test('a client whose session name forges lines and sets the title: one "Server stopped cleanly.", no escape', async () => {
  const ns = await NetNs.create();
  try {
    await warmUpWine(ns);
    const server = await startServer(ns);
    let peer;
    try {
      peer = await runPeer('peer_hostile_session.mjs', [], ns);
    } finally {
      const result = await stopWithCtrlC(server);
      assert.equal(result.code, 0);
      const lines = outputLines(result.raw);
      assert.deepEqual(lines.filter((line) => line.includes('Server stopped cleanly.') && !LOG_LINE.test(line)),
        ['Server stopped cleanly.']);
      assert.equal(lines.at(-1), 'Server stopped cleanly.');
      assertNoEscapesButColours(result.raw);
      assert.ok(result.stdout.endsWith(crlf('Server stopped cleanly.')));
      // The name did reach the stack's log, shown with its controls replaced.
      const shown = `x${FFFD}${FFFD}Server stopped cleanly.${FFFD}${FFFD}${FFFD}]0;title${FFFD}`;
      assert.ok(lines.some((line) => LOG_LINE.test(line) && line.includes(shown)),
        `no log line shows the session name:\n${lines.join('\n')}`);
    }
    assert.ok(peer.sessionName.startsWith('x\r\nServer stopped cleanly.\r\n\x1b]0;title\x07'));
  } finally {
    ns.close();
  }
});

test('a server whose token policy ids forge walk lines: the client prints none of them', async () => {
  const ns = await NetNs.create();
  try {
    const server = start(FIXTURE_SERVER, ['hostile-policies'], { ns, stdin: 'ignore' });
    await Promise.all([ns.waitForEndpoint(60000), warmUpWine(ns)]);
    let result;
    try {
      result = await run(['-client'], { ns });
    } finally {
      await stopWithCtrlC(server);
    }
    assert.equal(result.code, 0);
    const lines = outputLines(result.raw);
    const ours = lines.filter((line) => !LOG_LINE.test(line));
    assert.deepEqual(ours.filter((line) => /Forged|FORGED|stopped/.test(line)), []);
    assert.equal(ours.filter((line) => line.startsWith('ProductName     : ')).length, 1);
    assert.ok(ours.some((line) => line.trim() === '[Object] Plant'), `the walk's own line is there:\n${ours.join('\n')}`);
    assertNoEscapesButColours(result.raw);
    // Both ids reached the stack's log (the server adds its security policy's
    // name), shown with their controls replaced.
    const shown = [
      `policy${FFFD}${FFFD}[Object] Forged${FFFD}${FFFD}ProductName     : FORGED${FFFD}${FFFD}`,
      `x${FFFD}  [Variable] Forged${FFFD}${FFFD}Server stopped cleanly.${FFFD}${FFFD}${FFFD}]0;title${FFFD}`,
    ];
    for (const id of shown) {
      assert.ok(lines.some((line) => LOG_LINE.test(line) && line.includes(`UserTokenPolicy ${id}`) && line.includes(' rejected -- ')),
        `no log line shows ${JSON.stringify(id)}:\n${lines.join('\n')}`);
    }
  } finally {
    ns.close();
  }
});

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import {
  BIN, FIXTURE_SERVER, HERE, LINUX_BIN, LINUX_ONLY, WINE, asPrinted, controlled, crlf, ended, callLog, faultEnv,
  inScenario, NetNs, peerClientIn, run, runIsolated, runPeer, start, startAhead, startServer, stopWithCtrlC, warmUpWine,
} from './harness.mjs';
import { join } from 'node:path';
import { CONNECTED, CONNECTING, PROMPT, RULE, WALK_SEEDS, report } from './walk_output.mjs';

const REPLACEMENT = '\uFFFD';

// Each client sees its own session in the server's diagnostics.
const SESSION_NAMES = /ns=1;g=[0-9A-Fa-f-]+|ClientSession\d+|Client didn't provide a meaningful sessionName \.\.\./;
const withoutSessions = (lines) => lines.map((line) => line.replace(SESSION_NAMES, 'SESSION'));

// Runs `opcua-demo -client` against a server started by `startPeer` in a
// namespace: the group's, shared by its scenarios, where `startPeer` names
// one (then a server that serves them all is switched to the scenario, or
// a server started for it stops after it), else one of its own.
async function clientAgainst(startPeer, { env = {}, oracle = null, readBytesPerSecond = 0 } = {}) {
  return inScenario(startPeer.scenario ?? 'a server of its own', async () => {
    const ns = startPeer.group ? await startPeer.group() : await NetNs.create();
    let server = null;
    try {
      await warmUpWine(ns);
      if (startPeer.switchTo) {
        assert.equal(await startPeer.switchTo(ns), 'ready', `the switch to ${startPeer.scenario}`);
      } else {
        server = startPeer(ns);
        await ns.waitForEndpoint(60000);
      }
      const client = await run(['-client'], { ns, env, readBytesPerSecond });
      const expected = oracle ? await runPeer('peer_client.mjs', [oracle], ns) : null;
      return { client, expected };
    } finally {
      if (server) await stopWithCtrlC(server);
      if (!startPeer.group) ns.close();
    }
  });
}

// The fixture server's spaces: one namespace, a server started for each
// (in under a second); our own server's too, where node-opcua's client
// looks at it.
const fixtureSpaces = NetNs.once();
const fixture = (...args) => Object.assign((ns) => start(FIXTURE_SERVER, args, { ns, stdin: 'ignore' }),
  { group: fixtureSpaces, scenario: `fixture server: ${args.join(' ')}` });
// node-opcua's server: started once (in seconds), switched between scenarios.
const peerSpace = NetNs.once(async (ns) => {
  const server = start(process.execPath, [join(HERE, 'peer_server.mjs'), 'plain'], { ns, name: 'the peer server' });
  await ns.waitForEndpoint(120000);
  ns.peerServer = controlled(server);
  // Its oracle loads meanwhile.
  startAhead(() => peerClientIn(ns));
});
const peerServer = (scenario) => Object.assign(() => {}, {
  group: peerSpace,
  scenario: `node-opcua server: ${scenario}`,
  switchTo: (ns) => ns.peerServer.ask(`scenario ${scenario}`),
});
// node-opcua's start, server and client, overlaps the first scenarios.
startAhead(peerSpace, async () => peerClientIn(await fixtureSpaces()));

const identityLines = (displayName, description, values) => [
  ...(displayName ? [`DisplayName text: ${displayName[0]}`, `DisplayName locale: ${displayName[1]}`] : []),
  ...(description ? [`Description text: ${description[0]}`, `Description locale: ${description[1]}`] : []),
  `ProductName     : ${values[0]}`,
  `ProductUri      : ${values[1]}`,
  `ManufacturerName: ${values[2]}`,
  `SoftwareVersion : ${values[3]}`,
  `BuildNumber     : ${values[4]}`,
];

test('no server: the failure line with the status in upper-case hex, one deletion, no disconnect', async () => {
  const calls = callLog();
  const result = await runIsolated(['-client'], { env: WINE ? {} : faultEnv([], calls) });
  assert.match(result.stdout, /^Connecting to opc\.tcp:\/\/127\.0\.0\.1:4840\.\.\.\r\nConnection failed with status code: 0x[89A-F][0-9A-F]{7}\r\nPress ENTER to exit\.\.\.\r\n$/);
  assert.equal(result.code, 0);
  if (WINE) return;
  const connect = calls.lines().find((l) => l.startsWith('UA_Client_connect='));
  const status = Number.parseInt(connect.split('=0x')[1], 16);
  assert.equal(result.stdout, crlf(CONNECTING, `Connection failed with status code: 0x${status.toString(16).toUpperCase()}`, PROMPT));
  assert.equal(calls.count('UA_Client_delete'), 1);
  assert.equal(calls.count('UA_Client_disconnect'), 0);
  assert.equal(calls.count('UA_Client_disconnectAsync'), 0);
});

test('no client object: one line after the first, nothing deleted', { skip: LINUX_ONLY }, async () => {
  const calls = callLog();
  const result = await runIsolated(['-client'], { env: faultEnv(['client_new_null'], calls) });
  assert.equal(result.stdout, crlf(CONNECTING, 'Failed to create the client instance.', PROMPT));
  assert.equal(calls.count('UA_Client_delete'), 0);
});

test('against our own server: the walk as an independent client sees it, then the branded identity', async () => {
  const calls = callLog();
  await inScenario('our own server', async () => {
    // Among the fixture server's spaces, where node-opcua's client is loaded.
    const ns = await fixtureSpaces();
    const server = await startServer(ns, { bin: LINUX_BIN });
    let client;
    let oracle;
    try {
      client = await run(['-client'], { ns, env: WINE ? {} : faultEnv([], calls) });
      oracle = await runPeer('peer_client.mjs', ['walk'], ns);
    } finally {
      await stopWithCtrlC(server);
    }
    assert.equal(client.code, 0);
    const lines = report(client.stdout);
    const walk = lines.slice(0, -9);
    assert.ok(walk.includes('[Object] Server DisplayName'));
    assert.ok(walk.includes('[Variable] Simulated Raw ADC'));
    assert.deepEqual(withoutSessions(walk), withoutSessions(oracle));
    assert.deepEqual(lines.slice(-9), identityLines(['BuildInfo DisplayName', ''], ['BuildInfo Description', ''],
      ['Our productName', 'Our productUri', 'Our manufacturerName', 'Our softwareVersion', 'Our buildNumber']));
    if (!WINE) assert.equal(calls.count('UA_Client_disconnectAsync'), 1);
    if (!WINE) assert.equal(calls.count('UA_Client_delete'), 1);
  });
});

test('every kind of target: classes, names, indentation, repeated targets', async () => {
  const { client } = await clientAgainst(fixture('shapes'));
  const lines = report(client.stdout);
  assert.deepEqual(lines.slice(0, -9), [
    '[ObjectType] FolderType',
    '[Object] Machine',
    '  [ObjectType] BaseObjectType',
    '  [Method] Start',
    '  [Variable] Speed',
    '    [VariableType] BaseDataVariableType',
    '    [Variable] Unit',
    '      [VariableType] BaseDataVariableType',
    '      [Variable] Deep',
    '        [VariableType] BaseDataVariableType',
    '  [Variable] (No Name)',
    '    [VariableType] BaseDataVariableType',
    '  [Variable] Gr\u00f6\u00dfe \u20ac',
    '    [VariableType] BaseDataVariableType',
    '  [Variable] \u0416\u0430\u0440',
    '    [VariableType] BaseDataVariableType',
    `  [Variable] bad${REPLACEMENT}${REPLACEMENT}(${REPLACEMENT}`,
    '    [VariableType] BaseDataVariableType',
    '  [Variable] Shared',
    '    [VariableType] BaseDataVariableType',
    '  [Unknown] MyView',
    '  [Variable] Shared',
    '    [VariableType] BaseDataVariableType',
  ].map(asPrinted));
});

test('a cycle back onto the path is written but not entered again', async () => {
  const { client } = await clientAgainst(fixture('cycle'));
  assert.deepEqual(report(client.stdout).slice(0, -9), [
    '[ObjectType] FolderType',
    '[Object] A',
    '  [ObjectType] BaseObjectType',
    '  [Object] B',
    '    [ObjectType] BaseObjectType',
    '    [Object] A',
    '    [Object] Objects',
  ]);
});

test('a start node whose browse fails: no walk lines, the report still follows', async () => {
  const { client } = await clientAgainst(fixture('locked'));
  const lines = report(client.stdout);
  assert.equal(lines.length, 9);
  assert.equal(lines[0], 'DisplayName text: BuildInfo');
});

test('build information that is empty, missing, not a String, an array or an empty array', async () => {
  const { client } = await clientAgainst(fixture('buildinfo'));
  assert.deepEqual(report(client.stdout).slice(-9), identityLines(['Bauinfo \u00e4', 'de-DE'], ['', ''],
    ['', '', '', 'first', '']).map(asPrinted));
});

test('a BuildInfo whose Description carries no value: only the two DisplayName lines', async () => {
  const { client } = await clientAgainst(peerServer('no-description'));
  assert.deepEqual(report(client.stdout).slice(-7, -5), ['DisplayName text: BuildInfo', 'DisplayName locale: ']);
  assert.equal(report(client.stdout).slice(-5)[0], asPrinted('ProductName     : Peer Product \u00e9'));
  assert.ok(!client.stdout.includes('\r\nDescription text: '));
});

test('a Bad service result for the two-attribute read: the five value lines only', async () => {
  const { client } = await clientAgainst(peerServer('read-fault'));
  const lines = report(client.stdout);
  assert.ok(!client.stdout.includes('\r\nDisplayName text: '));
  assert.deepEqual(lines.slice(-5), identityLines(null, null, ['Peer Product \u00e9', 'urn:peer:product', 'Peer Maker', '9.8.7', '42']).map(asPrinted));
});

test('against a node-opcua server: the walk and the report show what that server holds', async () => {
  const { client, expected } = await clientAgainst(peerServer('plain'), { oracle: 'walk' });
  const lines = report(client.stdout);
  const walk = lines.slice(0, -9);
  assert.ok(walk.includes('[Object] Plant'));
  assert.ok(walk.includes('  [Variable] Temperature'));
  assert.ok(walk.includes(asPrinted('  [Object] Line \u00c4')));
  assert.deepEqual(withoutSessions(walk), withoutSessions(expected.map(asPrinted)));
  assert.deepEqual(lines.slice(-5), identityLines(null, null, ['Peer Product \u00e9', 'urn:peer:product', 'Peer Maker', '9.8.7', '42']).map(asPrinted));
});

test('a chain 10,000 levels deep is walked whole on a small thread stack', async () => {
  const levels = 10000;
  await inScenario(`fixture server: deep ${levels}`, async () => {
    const ns = await fixtureSpaces();
    await warmUpWine(ns);
    const server = start(FIXTURE_SERVER, ['deep', String(levels)], { ns, stdin: 'ignore' });
    try {
      await ns.waitForEndpoint(60000);
      // 64 KiB of stack: far too little for one frame per level. The output
      // (about 200 MB of indentation) is summarised as it streams past.
      const summary = `ulimit -s 64 && "${BIN}" -client < /dev/null | grep -av '^\\[20' | ` +
        `awk '{ n++; if ($0 ~ /^ *\\[Object\\] L\\r$/) { objects++; last = $0 } } ` +
        `END { print n, objects, length(last) - length("[Object] L\\r") }'`;
      const [file, args] = ns.command('bash', ['-c', summary]);
      const result = spawnSync(file, args, { encoding: 'utf8', timeout: 600000 });
      const [lineCount, objectLines, lastIndent] = result.stdout.trim().split(' ').map(Number);
      assert.equal(objectLines, levels, result.stderr);
      assert.equal(lastIndent, 2 * (levels - 1));
      assert.equal(lineCount, 3 + 1 + 2 * levels + 9 + 3);
    } finally {
      await stopWithCtrlC(server);
    }
  });
});

test('an output error while connected: the client is deleted once, the error reaches the shell', { skip: LINUX_ONLY }, async () => {
  const calls = callLog();
  const ns = await NetNs.create();
  try {
    const server = await startServer(ns);
    const client = await run(['-client'], { ns, env: faultEnv(['stdout_fails_after:UA_Client_connect'], calls) });
    await stopWithCtrlC(server);
    assert.equal(client.stdout, crlf(CONNECTING, 'IoError: I/O error 5'));
    assert.equal(client.code, 0);
    assert.equal(calls.count('UA_Client_delete'), 1);
    assert.equal(calls.count('UA_Client_disconnect'), 0);
  } finally {
    ns.close();
  }
});

test('control characters, separators and bidi formatting from a server become U+FFFD: no forged line, nothing reaches the terminal', async () => {
  const { client } = await clientAgainst(fixture('hostile'));
  assert.equal(client.code, 0);
  const R = REPLACEMENT;
  const lines = report(client.stdout);
  const walk = lines.slice(0, -9);
  assert.deepEqual(walk.slice(0, 3), ['[ObjectType] FolderType', '[Object] Names', '  [ObjectType] BaseObjectType'].map(asPrinted));
  // One line per reference, in the server's order.
  const names = [
    `crlf${R}${R}[Object] Forged`,
    `lf${R}[Object] Forged`,
    `nul${R}end`,
    `${R}[2J${R}]0;Owned${R}title`,
    `bell${R} back${R}${R} del${R}`,
    `csi${R}31m red`,
    // U+2028, U+2029, U+202A-U+202E, U+2066-U+2069
    ...Array(11).fill(`left${R}right`),
  ];
  const variables = walk.slice(3).filter((_, i) => i % 2 === 0);
  assert.deepEqual(walk.slice(3).filter((_, i) => i % 2 === 1),
    Array(names.length).fill(asPrinted('    [VariableType] BaseDataVariableType')));
  assert.deepEqual(variables.sort(), names.map((name) => asPrinted(`  [Variable] ${name}`)).sort());
  assert.deepEqual(lines.slice(-9, -4), [
    `DisplayName text: Build${R}${R}Info`,
    `DisplayName locale: en${R}[8m`,
    'Description text: ',
    'Description locale: ',
    `ProductName     : Real${R}ProductName     : FAKE`,
  ].map(asPrinted));
  // Every line of ours ends in CR LF, and no control byte but those is left.
  assert.ok(!/[\x00-\x09\x0B\x0C\x0E-\x1F\x7F\x80-\x9F]/.test(client.raw.toString('latin1').replace(/^\[20.*\n/gm, '')));
  assert.ok(!/[^\r]\n/.test(client.stdout));
  assert.ok(!/[\u2028-\u202E\u2066-\u2069]/.test(client.stdout));
});

test('output that fails while a live server is reached: the report names the real cause', async (t) => {
  // The stack's logger fills the 128-byte buffer first, so its write is the one that fails.
  const cases = [
    { name: 'a full device', redirect: 'exec "$0" -client < /dev/null > /dev/full', message: 'Disk full' },
    {
      name: 'a closed pipe',
      redirect: 'exec python3 -c "import os, subprocess, sys\nr, w = os.pipe()\nos.close(r)\n' +
        'sys.exit(subprocess.run([sys.argv[1], \'-client\'], stdout=w, stdin=subprocess.DEVNULL).returncode)" "$0"',
      message: WINE ? /^(Broken pipe|The pipe is being closed)$/ : 'Broken pipe',
    },
  ];
  const ns = await NetNs.create();
  try {
    const server = await startServer(ns, { bin: LINUX_BIN });
    for (const c of cases) {
      await t.test(c.name, () => {
        const [file, args] = ns.command('bash', ['-c', c.redirect, BIN]);
        const result = spawnSync(file, args, { encoding: 'utf8', timeout: 60000 });
        assert.equal(result.status, 1, 'the report cannot be written to standard output either');
        const report = result.stderr.match(/^opcua-demo: unhandled error IoError: ([^\r\n]*)/m);
        assert.ok(report, result.stderr);
        if (typeof c.message === 'string') assert.equal(report[1], c.message);
        else assert.match(report[1], c.message);
      });
    }
    await stopWithCtrlC(server);
  } finally {
    ns.close();
  }
});

// Seeded random address spaces served as they are, and with small limits on
// references per answer, continuation points and nodes per request, named
// by the server or not (then requests are split on refusal, and nodes
// refused a continuation point are asked again), seed by seed (WALK_SEEDS).
const WALK_LIMITS = [[], ['refs=1'], ['refs=3', 'points=2'], ['refs=2', 'nodes=4', 'points=1'], ['nodes=1'],
  ['refs=1', 'unnamed=1'], ['refs=2', 'nodes=3', 'unnamed=1']];

test('random address spaces, paged or not: the walk equals a sequential walk that completes every answer', async () => {
  for (const seed of WALK_SEEDS) {
    for (const limits of WALK_LIMITS) {
      const { client, expected } = await clientAgainst(fixture('random', String(seed), ...limits), { oracle: 'walk-all' });
      const scenario = `seed ${seed} ${limits.join(' ')}`;
      assert.equal(client.code, 0, scenario);
      assert.deepEqual(report(client.stdout).slice(0, -9), expected.map(asPrinted), scenario);
    }
  }
});

// Runs the client against a fixture server that ends during the run, and
// checks what every such run must show: the loss reported in place of the
// rest, the rule, "Disconnected." and the prompt, exit code 1, no second
// connection, and no waiting on a server that is gone.
async function clientAgainstDyingServer(scenario) {
  return inScenario(`fixture server: ${scenario.join(' ')}`, async () => {
    const ns = await fixtureSpaces();
    await warmUpWine(ns);
    const server = start(FIXTURE_SERVER, scenario, { ns, stdin: 'ignore' });
    let started;
    let client;
    try {
      await ns.waitForEndpoint(60000);
      started = Date.now();
      client = await run(['-client'], { ns });
    } finally {
      // Ended on its own in the run; one that did not is ended here.
      if (!client || server.child.exitCode === null) server.child.kill('SIGKILL');
      await ended(server);
    }
    const elapsed = client.exitedAt - started;
    const lines = client.stdout.split('\r\n');
    assert.match(lines.at(-5), /^Connection lost with status code: 0x[89A-F][0-9A-F]{7}$/);
    assert.deepEqual(lines.slice(-4), [RULE, 'Disconnected.', PROMPT, '']);
    assert.equal(client.code, 1);
    assert.equal(client.raw.toString('latin1').split('Opening a connection to').length - 1, 1);
    assert.ok(elapsed < 5000, `${elapsed} ms`);
    return lines;
  });
}

test('a server that ends during the walk: the loss reported at once, no new connection, exit code 1', async () => {
  const lines = await clientAgainstDyingServer(['dying', '30']);
  assert.deepEqual(lines.slice(0, 4), [CONNECTING, CONNECTED, RULE, '[ObjectType] FolderType']);
  assert.ok(!lines.some((line) => line.startsWith('ProductName')));
});

test('a server that ends during the identity report: the loss reported, no value shown empty, exit code 1', async (t) => {
  // The server ends while it answers its N-th read of a value: the limits
  // read before the walk, then the report's value reads.
  for (const valueRead of [2, 3, 5, 7]) {
    await t.test(`at value read ${valueRead}`, async () => {
      const lines = await clientAgainstDyingServer(['dying-report', String(valueRead)]);
      assert.ok(!lines.some((line) => /^[A-Za-z]+ *: $/.test(line)), lines.join('\n'));
    });
  }
});

test('the disconnect as our own server sees it: the session and the channel closed, no error on the socket', async () => {
  const ns = await NetNs.create();
  try {
    const server = await startServer(ns, { bin: LINUX_BIN });
    const client = await run(['-client'], { ns });
    const log = (await stopWithCtrlC(server)).raw.toString('utf8');
    assert.equal(client.code, 0);
    assert.match(log, /\| Closing the Session/);
    assert.match(log, /\| SecureChannel closed\n/);
    assert.doesNotMatch(log, /closes with error|SecureChannel was aborted|SecureChannel was purged/);
  } finally {
    ns.close();
  }
});

// Security tokens that live 1 s, and one answer of 40 MB (8,000 references
// named with 5,000 characters, paged 100 at a time, so that no message of
// the stack's is long to read) read by a terminal that takes 10 MB a second:
// the walk prints it in stretches between rounds of the client's events, in
// which the channel is renewed (the stack's line for it comes among the
// answer's lines), and ends normally. The client renews a token after three
// quarters of its life, which leaves a busy machine a quarter to answer in;
// the sanitizers slow every round several times over, and there tokens live
// 2 s.
const SHORT_TOKENS_SKIP = WINE && "Wine's rounds are too slow and uneven for tokens this short";
test('short-lived security tokens: a long answer printed between rounds of events, the channel kept', { skip: SHORT_TOKENS_SKIP }, async () => {
  const references = 8000;
  const tokenMs = process.env.OPCUA_DEMO_SANITIZED ? '2000' : '1000';
  const { client } = await clientAgainst(fixture('short-tokens-long-answer', tokenMs, String(references), '100', '5000'),
                                         { readBytesPerSecond: 10e6 });
  const lines = report(client.stdout);
  assert.equal(lines.find((line) => line.startsWith('Connection lost')), undefined);
  assert.equal(client.code, 0, client.stderr);
  assert.equal(lines.filter((line) => /^ {2}\[ObjectType\] Type \d+\.{4000}/.test(line)).length, references);
  assert.ok(lines.some((line) => line.startsWith('ProductName     : ')));
  const raw = client.raw.toString('utf8');
  const renewals = [...raw.matchAll(/\| SecureChannel renewed/g)].map((match) => match.index);
  const answer = [raw.indexOf('  [ObjectType] Type '), raw.lastIndexOf('  [ObjectType] Type ')];
  assert.ok(renewals.some((at) => at > answer[0] && at < answer[1]),
            `no renewal while the answer was printed (renewals at ${renewals}, the answer from ${answer[0]} to ${answer[1]})`);
});

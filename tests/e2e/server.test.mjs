import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  BIN, crlf, ended, callLog, faultEnv, inScenario, LINUX_BIN, LINUX_ONLY, NetNs, peerClientIn, run, runIntoClosedPipe,
  runIsolated, runPeer, scratchDir, start, startAhead, startServer, stopWithCtrlC, WINE, SERVER_ANNOUNCEMENT, withoutLogLines,
} from './harness.mjs';

const BANNER = '=== Starting Live Branded OPC UA Server ===';
const REGISTERED = 'Live DataSource Node registered successfully via CallbackValueSource API.';
const NORMAL_RUN = crlf(BANNER, REGISTERED, ...SERVER_ANNOUNCEMENT, 'Server stopped cleanly.');
const ENDPOINT = 'opc.tcp://127.0.0.1:4840';

// The ADC generator, computed independently: state' = state * 134775813 + 1 mod 2^32.
const nextState = (state) => (state * 134775813n + 1n) & 0xFFFFFFFFn;
const valueOf = (state) => Number(state) * 2 ** -32 * 100.0;
function adcSequence(count) {
  const values = [];
  let state = 0n;
  for (let i = 0; i < count; i++) values.push(valueOf((state = nextState(state))));
  return values;
}

// The servers that node-opcua's client talks to run one after another in
// one namespace, where that client stays loaded (each server's run ends
// with no connection left to it, so none of them leaves the port behind).
const servedSpace = NetNs.once();
startAhead(async () => peerClientIn(await servedSpace()));

async function withServer(options, work) {
  return inScenario(`a server${options.wrapper ? ' under valgrind' : ''}`, async () => {
    const ns = await servedSpace();
    const server = await startServer(ns, options);
    let result;
    try {
      result = await work(ns, server);
    } finally {
      result = { work: result, server: await stopWithCtrlC(server) };
    }
    return result;
  });
}

test('a normal start and Ctrl+C: the announced lines, one deletion, exit code 0', async () => {
  const calls = callLog();
  const { server } = await withServer({ env: WINE ? {} : faultEnv([], calls) }, async (ns) => {
    assert.deepEqual(ns.listeningSockets().map((l) => l.split(/\s+/)[3]), ['127.0.0.1:4840'],
      'listens on 127.0.0.1:4840 and on no other address');
  });
  assert.equal(server.stdout, NORMAL_RUN);
  assert.equal(server.code, 0);
  if (!WINE) assert.equal(calls.count('UA_Server_delete'), 1);
});

test('when the run loop starts, the URL lists and the identity are as branded', { skip: LINUX_ONLY }, async () => {
  const calls = callLog();
  const result = await runIsolated(['-server'], { env: faultEnv(['config_only'], calls) });
  assert.equal(result.stdout, NORMAL_RUN);
  const recorded = calls.lines();
  const expected = [
    'serverUrls.count=1', `serverUrls=${ENDPOINT}`,
    'discoveryUrls.count=1', `discoveryUrls=${ENDPOINT}`,
    'applicationUri=urn:open62541:server:vormel',
    'productUri=Our productUri', 'manufacturerName=Our manufacturerName',
    'productName=Our productName', 'softwareVersion=Our softwareVersion',
    'buildNumber=Our buildNumber',
    `buildDate=${(BigInt(Date.UTC(2026, 4, 10, 12, 30, 0)) + 11644473600000n) * 10000n}`,
  ];
  assert.deepEqual(recorded.slice(recorded.indexOf('serverUrls.count=1'), -1), expected);
});

test('old URL lists: a non-zero count is released with that count, a zero count is left alone', { skip: LINUX_ONLY }, async () => {
  const calls = callLog();
  const result = await runIsolated(['-server'], { env: faultEnv(['config_only', 'url_lists_prefilled'], calls) });
  assert.equal(result.code, 0);
  const releases = calls.lines().filter((l) => l.startsWith('UA_Array_delete'));
  assert.deepEqual(releases, ['UA_Array_delete size=2 type=String', 'UA_Array_delete first=opc.tcp://old-one:1']);
  assert.ok(calls.lines().includes(`discoveryUrls=${ENDPOINT}`));
});

test('a failed one-entry allocation leaves the list empty, not claiming an entry', { skip: LINUX_ONLY }, async () => {
  const calls = callLog();
  const result = await runIsolated(['-server'], { env: faultEnv(['config_only', 'array_new_null'], calls) });
  assert.equal(result.stdout, NORMAL_RUN);
  assert.ok(calls.lines().includes('serverUrls.count=0'));
  assert.ok(calls.lines().includes('discoveryUrls.count=0'));
});

test('failure paths of the stack', { skip: LINUX_ONLY }, async (t) => {
  const cases = [
    { faults: ['server_new_null'], lines: [BANNER], deletes: 0 },
    { faults: ['server_config_null'], lines: [BANNER, '=== Issue getting configuration pointer ===', 'Server stopped cleanly.'], deletes: 1 },
    { faults: ['config_only', 'add_node_fails'], lines: [BANNER, REGISTERED, ...SERVER_ANNOUNCEMENT, 'Server stopped cleanly.'], deletes: 1 },
    {
      faults: ['stdout_fails_after:UA_Server_addCallbackValueSourceVariableNode'],
      lines: [BANNER, 'Server stopped cleanly.', 'IoError: I/O error 5'],
      deletes: 1,
    },
  ];
  for (const c of cases) {
    await t.test(c.faults.join(','), async () => {
      const calls = callLog();
      const result = await runIsolated(['-server'], { env: faultEnv(c.faults, calls) });
      assert.equal(result.stdout, crlf(...c.lines));
      assert.equal(result.code, 0);
      assert.equal(calls.count('UA_Server_delete'), c.deletes);
    });
  }
});

test('a closed pipe on an announcement line: clean-up, then the error reaches the shell', { skip: LINUX_ONLY }, async () => {
  const calls = callLog();
  const result = await runIntoClosedPipe(['-server'], { env: faultEnv(['config_only'], calls) });
  assert.equal(calls.count('UA_Server_delete'), 1);
  assert.equal(result.code, 1, 'the report line cannot be written either');
  assert.match(result.stderr, /IoError: Broken pipe/);
});

test('a port held by another program: the run failure is reported, exit code 1', async () => {
  const ns = await NetNs.create();
  try {
    const holder = start('python3', ['-c',
      "import socket,sys,time; s=socket.socket(); s.bind(('127.0.0.1',4840)); s.listen(); print('held', flush=True); time.sleep(60)"],
    { ns, stdin: 'ignore' });
    await holder.waitForOutput(/held/);
    const result = await run(['-server'], { ns });
    holder.child.kill('SIGKILL');
    assert.equal(result.stdout, crlf(BANNER, REGISTERED, ...SERVER_ANNOUNCEMENT,
      'Server run failed with status code: 0x80020000', 'Server stopped cleanly.'));
    assert.equal(result.code, 1);
  } finally {
    ns.close();
  }
});

test('node-opcua sees the branded identity and the ADC variable', async () => {
  const { work: identity, server } = await withServer({}, (ns) => runPeer('peer_client.mjs', ['identity'], ns));
  assert.equal(server.code, 0);
  assert.deepEqual(identity.endpointUrls, [ENDPOINT]);
  assert.deepEqual(identity.discoveryUrls, [ENDPOINT]);
  assert.equal(identity.applicationUri, 'urn:open62541:server:vormel');
  assert.deepEqual(identity.buildInfo, {
    productName: 'Our productName', productUri: 'Our productUri', manufacturerName: 'Our manufacturerName',
    softwareVersion: 'Our softwareVersion', buildNumber: 'Our buildNumber', buildDate: '2026-05-10T12:30:00.000Z',
  });
  const named = (displayName, description) => ({
    displayName: { locale: null, text: displayName }, description: { locale: null, text: description },
  });
  const normalize = (names) => Object.fromEntries(Object.entries(names).map(([id, n]) => [id, n.displayName && {
    displayName: { locale: n.displayName.locale || null, text: n.displayName.text },
    description: { locale: n.description.locale || null, text: n.description.text },
  }]));
  const expectedNames = {
    2253: named('Server DisplayName', 'Server Description'),
    2254: named('ServerArray DisplayName', 'ServerArray Description'),
    2255: named('NamespaceArray DisplayName', 'NamespaceArray Description'),
    2256: named('ServerStatus DisplayName', 'ServerStatus Description'),
    2260: named('BuildInfo DisplayName', 'BuildInfo Description'),
  };
  const names = normalize(identity.names);
  if (names[25725]) {
    expectedNames[25725] = named('Server URI Display name', 'Server URI Description');
    assert.equal(identity.value25725, ENDPOINT);
  }
  assert.deepEqual(names, { 25725: null, ...expectedNames });
  assert.deepEqual(identity.adc, {
    reference: { referenceTypeId: 'ns=0;i=47', isForward: true, browseName: '1:ADC_Channel_0', typeDefinition: 'ns=0;i=63', nodeClass: 2 },
    displayName: { locale: 'en-US', text: 'Simulated Raw ADC' },
    description: { locale: 'en-US', text: 'Analog input' },
    dataType: 'ns=0;i=11',
    valueRank: -1,
    accessLevel: 1,
    writeStatus: identity.adc.writeStatus,
    writeRefused: true,
  });
});

test('successive reads by node-opcua are consecutive values of the generator', async () => {
  const { work: values } = await withServer({}, (ns) => runPeer('peer_client.mjs', ['reads', '20'], ns));
  const sequence = adcSequence(100);
  const first = sequence.indexOf(values[0]);
  assert.ok(first >= 0 && first < 10, `first value ${values[0]} is early in the sequence`);
  assert.deepEqual(values, sequence.slice(first, first + values.length));
  assert.ok(values.every((v) => v >= 0 && v < 100));
});

test('node-opcua sees the limits on subscriptions and sessions, a subscription with its diagnostics, and only the login the server accepts', async () => {
  const { work: seen, server } = await withServer({}, (ns) => runPeer('peer_subscriber.mjs', ['limits'], ns));
  assert.equal(server.code, 0);
  assert.deepEqual(seen.stated, { MaxMonitoredItemsPerCall: 1000, MaxMonitoredItemsQueueSize: 10, MinSupportedSampleRate: 50 });
  assert.deepEqual(seen.seen, {
    sessionTimeout: 300000, // of an hour asked
    publishingInterval: 100, // of 0 asked
    samplingInterval: 50, // of 0 asked
    queueSize: 10, // of 100 asked
    items: { Good: 500, BadTooManyMonitoredItems: 1 },
    subscriptions: [...Array(10).fill('Good'), 'BadTooManySubscriptions'],
  });
  // The stack's own node management under the client's session is let
  // through: the diagnostics node is there, referenced from the array, and
  // reads the subscription's id; nothing was refused.
  assert.equal(seen.diagnostics.subscriptionId, 1, JSON.stringify(seen.diagnostics));
  assert.doesNotMatch(server.raw.toString('utf8'), /refused for session|diagnostics object failed/);
  assert.deepEqual(seen.login.offered, [{ tokenType: 'Anonymous', policyId: 'open62541-anonymous-policy-none#None' }]);
  assert.deepEqual(seen.login.answers, {
    'Anonymous open62541-anonymous-policy-none#None': 'Good',
    'Certificate open62541-certificate-policy': 'BadIdentityTokenInvalid',
  });
});

test('an HMI of two node-opcua clients watching the ADC and the clock at 50 ms gets a change every publish', async () => {
  const { work: clients } = await withServer({}, (ns) => runPeer('peer_subscriber.mjs', ['hmi', '2000'], ns));
  for (const client of clients) {
    assert.equal(client.publishingInterval, 100);
    assert.deepEqual(client.revised, { adc: { samplingInterval: 50, queueSize: 1 }, clock: { samplingInterval: 100, queueSize: 1 } });
    // 20 publishes in 2 s, each with a new value of both (the ADC's value is
    // made afresh on each sample, the clock moves on).
    for (const item of Object.values(client.changes)) {
      assert.ok(item.good);
      assert.ok(item.count >= (WINE || process.env.OPCUA_DEMO_SANITIZED ? 8 : 15), `${item.count} changes in 2 s`);
    }
  }
});

const sanitized = Boolean(process.env.OPCUA_DEMO_SANITIZED);
const valgrindSkip = (sanitized && 'valgrind cannot run a sanitized binary') || (WINE && 'valgrind runs Linux programs');
test('no leak and no memory error over a full run under valgrind: start, 1000 reads, Ctrl+C', { skip: valgrindSkip }, async () => {
  const valgrind = ['valgrind', '-q', '--leak-check=full', '--show-leak-kinds=definite,indirect',
    '--errors-for-leak-kinds=definite,indirect', '--error-exitcode=99'];
  const { work: values, server } = await withServer({ wrapper: valgrind }, (ns) =>
    runPeer('peer_client.mjs', ['reads', '1000'], ns, { timeoutMs: 300000 }));
  assert.equal(values.length, 1000);
  assert.equal(server.code, 0, server.stderr);
  assert.equal(server.stdout, NORMAL_RUN);
});

test('the Linux build of the client reports on this server', { skip: !WINE && 'the client suite covers it' }, async () => {
  const { work: client } = await withServer({}, (ns) => run(['-client'], { ns, bin: LINUX_BIN }));
  assert.equal(client.code, 0);
  assert.ok(client.stdout.includes('\r\n[Object] Server DisplayName\r\n'));
  assert.ok(client.stdout.includes('\r\n[Variable] Simulated Raw ADC\r\n'));
  assert.ok(client.stdout.endsWith(crlf(
    'DisplayName text: BuildInfo DisplayName', 'DisplayName locale: ',
    'Description text: BuildInfo Description', 'Description locale: ',
    'ProductName     : Our productName', 'ProductUri      : Our productUri',
    'ManufacturerName: Our manufacturerName', 'SoftwareVersion : Our softwareVersion',
    'BuildNumber     : Our buildNumber', '-'.repeat(52), 'Disconnected.', 'Press ENTER to exit...')));
});

// Starts `opcua-demo -server` in `ns` with standard output redirected to a
// file; `prelude` is Python run before the exec in the same process.
function startIntoFile(ns, { env = {}, prelude = '' } = {}) {
  const file = join(scratchDir(), 'out');
  const script = `import os, signal, sys\n${prelude}\n` +
    'os.dup2(os.open(sys.argv[2], os.O_WRONLY | os.O_CREAT), 1)\nos.execv(sys.argv[1], [sys.argv[1], "-server"])';
  const server = start('python3', ['-c', script, BIN, file], { ns, env, stdin: 'ignore' });
  return { server, output: () => withoutLogLines(readFileSync(file, 'latin1')) };
}

const WINE_SIGNALS = 'Wine turns SIGINT into Ctrl+C; SIGTERM and SIGHUP end a Wine process before Windows code sees them';
test('SIGINT, SIGTERM and SIGHUP with output in a file: the same lines, one deletion, exit code 0', async (t) => {
  for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
    await t.test(signal, { skip: WINE && signal !== 'SIGINT' && WINE_SIGNALS }, async () => {
      const calls = callLog();
      const ns = await NetNs.create();
      try {
        const { server, output } = startIntoFile(ns, { env: WINE ? {} : faultEnv([], calls) });
        await ns.waitForEndpoint(WINE ? 120000 : 15000);
        server.child.kill(signal);
        const result = await ended(server);
        assert.equal(result.code, 0, result.stderr);
        assert.equal(output(), NORMAL_RUN);
        if (!WINE) assert.equal(calls.count('UA_Server_delete'), 1);
      } finally {
        ns.close();
      }
    });
  }
});

test('a stop signal that comes while the server starts stops it once its loop runs', { skip: LINUX_ONLY }, async (t) => {
  for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
    await t.test(signal, async () => {
      const calls = callLog();
      const ns = await NetNs.create();
      try {
        // Blocked and pending when the program starts: it arrives at once.
        const prelude = `s = signal.${signal}\nsignal.pthread_sigmask(signal.SIG_BLOCK, {s})\nos.kill(os.getpid(), s)`;
        const { server, output } = startIntoFile(ns, { env: faultEnv([], calls), prelude });
        const result = await ended(server);
        assert.equal(result.code, 0, result.stderr);
        assert.equal(output(), NORMAL_RUN);
        assert.equal(calls.count('UA_Server_delete'), 1);
      } finally {
        ns.close();
      }
    });
  }
});

const RUN_FAILED = crlf(BANNER, REGISTERED, ...SERVER_ANNOUNCEMENT,
  'Server run failed with status code: 0x80020000', 'Server stopped cleanly.');

test('a second server on the port in use fails as on a held port; the first goes on serving', async () => {
  const { work, server } = await withServer({}, async (ns) => {
    const second = await run(['-server'], { ns });
    const listening = ns.listeningSockets();
    const values = await runPeer('peer_client.mjs', ['reads', '3'], ns);
    return { second, listening, values };
  });
  assert.equal(work.second.stdout, RUN_FAILED);
  assert.equal(work.second.code, 1);
  assert.equal(work.listening.length, 1, 'one listening socket on the port');
  assert.equal(work.values.length, 3);
  assert.equal(server.stdout, NORMAL_RUN);
  assert.equal(server.code, 0);
});

test('a restart right after a stop serves, while connections of the last run are in TIME_WAIT', async () => {
  await inScenario('a restart', async () => {
    // Where node-opcua's client is loaded; the other servers there come
    // before, and they bind as this one does.
    const ns = await servedSpace();
    const first = await startServer(ns);
    let second = null;
    try {
      // A connection that the server closes when it stops: its side of it
      // stays in TIME_WAIT on port 4840.
      const peer = start('python3', ['-c', "import socket\ns = socket.create_connection(('127.0.0.1', 4840))\n" +
        "print('connected', flush=True)\nwhile s.recv(4096): pass\ns.close()"], { ns, stdin: 'ignore' });
      await peer.waitForOutput(/connected/);
      assert.equal((await stopWithCtrlC(first)).code, 0);
      await ended(peer);
      const [file, args] = ns.command('ss', ['-Htan', 'state', 'time-wait', 'sport', '= :4840']);
      assert.notEqual(spawnSync(file, args, { encoding: 'utf8' }).stdout.trim(), '', 'a TIME_WAIT socket on port 4840');
      second = await startServer(ns);
      const values = await runPeer('peer_client.mjs', ['reads', '2'], ns);
      assert.equal(values.length, 2);
      const stopped = await stopWithCtrlC(second);
      assert.equal(stopped.stdout, NORMAL_RUN);
      assert.equal(stopped.code, 0);
    } finally {
      // Nothing of this run may hold the port for a later one.
      for (const server of [first, second]) {
        if (server && server.child.exitCode === null && server.child.signalCode === null) await stopWithCtrlC(server);
      }
    }
  });
});

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  BIN, crlf, ended, callLog, faultEnv, inNewNetNs, inScenario, LINUX_ONLY, NetNs, run, runIntoClosedPipe, runIsolated, scratchDir, start,
  stopWineserver, warmUpWine, WINE,
  DEFAULT_CLOSING, SELF_TEST_SUCCESS,
} from './harness.mjs';

test('no arguments: self-test verdict, tips, prompt; end of input ends the wait', async () => {
  const result = await run([]);
  assert.equal(result.stdout, crlf(...SELF_TEST_SUCCESS, ...DEFAULT_CLOSING));
  assert.equal(result.code, 0);
  assert.equal(result.stderr, '');
});

test('the wait lasts until a line feed arrives and discards the rest', async () => {
  const program = start(BIN, []);
  program.child.stdin.write('typed but no enter yet');
  await new Promise((r) => setTimeout(r, 700));
  assert.equal(program.child.exitCode, null, 'still waiting without a line feed');
  program.child.stdin.write('\nmore that nobody reads\n');
  const result = await ended(program);
  assert.equal(result.code, 0);
  assert.equal(result.stdout, crlf(...SELF_TEST_SUCCESS, ...DEFAULT_CLOSING));
});

const NO_SERVER_OBJECT = crlf(
  '=== OPC UA Library Linkage Test ===',
  'Attempting to initialize raw server allocation module...',
  'Error: DLL linked, but failed to allocate memory space.',
  ...DEFAULT_CLOSING);

test('a null server object gives exactly three lines and is never deleted', { skip: LINUX_ONLY }, async () => {
  const calls = callLog();
  const result = await run([], { env: faultEnv(['server_new_null'], calls) });
  assert.equal(result.stdout, NO_SERVER_OBJECT);
  assert.equal(result.code, 0);
  assert.equal(calls.count('UA_Server_delete'), 0);
});

test('with a stack library that gives no server object: exactly three lines', { skip: !WINE && 'Windows only' }, async () => {
  // A stand-in libopen62541.dll beside the executable; its other functions abort.
  const result = await run([], { env: { OPCUA_DEMO_EXE: process.env.OPCUA_DEMO_NULL_STACK_EXE } });
  assert.equal(result.stdout, NO_SERVER_OBJECT);
  assert.equal(result.code, 0);
});

test('an output failure on the success line gives the crash and hint lines and no deletion', { skip: LINUX_ONLY }, async () => {
  const calls = callLog();
  // The object is left undeleted on purpose, so a leak check would object.
  const env = { ...faultEnv(['stdout_fails_after:UA_Server_new'], calls), ASAN_OPTIONS: 'verify_asan_link_order=0:detect_leaks=0' };
  const result = await run([], { env });
  assert.equal(result.stdout, crlf(
    '=== OPC UA Library Linkage Test ===',
    'Attempting to initialize raw server allocation module...',
    'Fatal Crash: IoError - I/O error 5',
    'This usually means a mismatch in Calling Conventions or 32/64-bit target layers.',
    ...DEFAULT_CLOSING));
  assert.equal(result.code, 0);
  assert.deepEqual(calls.lines(), ['UA_Server_new']);
});

test('without the type table the self-test still gives its verdict', { skip: LINUX_ONLY }, async () => {
  const result = await run([], { env: faultEnv(['no_type_table']) });
  assert.equal(result.stdout, crlf(...SELF_TEST_SUCCESS, ...DEFAULT_CLOSING));
  assert.equal(result.code, 0);
});

test('output to a full device is a failure: reported on standard error, exit code 1', async () => {
  const program = start('sh', ['-c', `exec "${BIN}" > /dev/full`]);
  program.child.stdin.end();
  const result = await ended(program);
  assert.equal(result.code, 1);
  assert.match(result.stderr, /IoError: Disk full/);
});

test('a reader that has gone away is an output error, not a silent SIGPIPE death', async () => {
  const result = await runIntoClosedPipe(['-client']);
  assert.equal(result.signal, null);
  assert.equal(result.code, 1);
  assert.match(result.stderr, /IoError: (Broken pipe|The pipe is being closed)/);
});

test('when the report line itself fails, the last-chance handler reports on standard error', async () => {
  const program = start(...inNewNetNs(`exec "${BIN}" -client > /dev/full`));
  program.child.stdin.end();
  const result = await ended(program);
  assert.equal(result.code, 1);
  assert.match(result.stderr, /IoError/);
});

// Which mode ran shows in its first line; a server is stopped once it serves.
const MODES = {
  server: '=== Starting Live Branded OPC UA Server ===\r\n',
  client: 'Connecting to opc.tcp://127.0.0.1:4840...\r\n',
  default: '=== OPC UA Library Linkage Test ===\r\n',
};

// The switch tables run one case after another in one namespace: a server
// started by a case has ended before the next case starts.
const switchTable = NetNs.once();

async function modeOf(file, args) {
  return inScenario(`the mode of ${JSON.stringify(args)}`, async () => {
    const ns = await switchTable();
    await warmUpWine(ns);
    const program = start(file, args, { ns });
    program.child.stdin.end();
    // A program started by cmd does not see the signal sent to cmd; ending
    // the wineserver ends every process of the scenario.
    const kill = () => {
      program.child.kill('SIGKILL');
      stopWineserver();
    };
    let timer;
    try {
      await program.waitForOutput(/-{60}\r\n|Press ENTER to exit\.\.\.\r\n/, 60000);
      // Only a server waits for Ctrl+C; the other modes end on their own.
      if (program.child.exitCode === null && /-{60}\r\n/.test(program.rawSoFar())) program.child.kill('SIGINT');
      timer = setTimeout(kill, 5000);
      const result = await ended(program);
      return [Object.keys(MODES).find((mode) => result.stdout.startsWith(MODES[mode])), result];
    } finally {
      clearTimeout(timer);
      // The next case needs the port: nothing of this one may stay.
      if (program.child.exitCode === null && program.child.signalCode === null) {
        kill();
        await ended(program, 30000).catch(() => {});
      }
    }
  });
}

const SWITCH_CASES = [
  [['-server'], 'server'],
  [['/server'], 'server'],
  [['-SERVER'], 'server'],
  [['/Server'], 'server'],
  [['-server', '-client'], 'server'],
  [['-client', '-server'], 'server'],
  [['/CLIENT'], 'client'],
  [['-Client'], 'client'],
  [['-help', '-client'], 'client'],
  [['', '-client'], 'client'],
  [['--client'], 'default'],
  [['-client=1'], 'default'],
  [['client'], 'default'],
  [['-clients'], 'default'],
  [['-serv'], 'default'],
  [['--server'], 'default'],
  [['x', 'y', '-'], 'default'],
];

for (const [args, expected] of SWITCH_CASES) {
  test(`arguments ${JSON.stringify(args)} select the ${expected} mode`, async () => {
    const [mode, result] = await modeOf(BIN, args);
    assert.equal(mode, expected, result.stdout);
    if (mode === 'server') assert.ok(!result.stdout.includes('Press ENTER'), 'no prompt after the server');
    else assert.equal(result.code, 0);
  });
}

// Windows hands the program one command line; a batch file passes it on as
// written, quotes, tabs and all.
const COMMAND_LINES = [
  ['-"ser"ver', 'server'],
  ['"" -client', 'client'],
  ['x""y\t/CLIENT', 'client'],
  ['"-client', 'client'],
  ['"-client extra"', 'default'],
  ['"" "" ""', 'default'],
  ['a\\ -\\server', 'default'],
];
for (const [line, expected] of COMMAND_LINES) {
  test(`the command line ${JSON.stringify(line)} selects the ${expected} mode`, { skip: !WINE && 'Windows only' }, async () => {
    const dir = scratchDir();
    const batch = join(dir, 'run.bat');
    const exe = `Z:${process.env.OPCUA_DEMO_EXE.replaceAll('/', '\\')}`;
    writeFileSync(batch, `@${exe} ${line}\r\n`);
    const [mode, result] = await modeOf('wine', ['cmd', '/c', `Z:${batch.replaceAll('/', '\\')}`]);
    assert.equal(mode, expected, result.stdout);
  });
}

test("the program's own name is never taken for a switch", { skip: WINE && 'Linux argv only' }, async () => {
  const program = start('bash', ['-c', `exec -a -server "${BIN}"`]);
  program.child.stdin.end();
  const result = await ended(program);
  assert.ok(result.stdout.startsWith(MODES.default), result.stdout);
});

test('an error escaping the live client is reported on one line; no prompt, no wait', { skip: LINUX_ONLY }, async () => {
  const calls = callLog();
  const result = await runIsolated(['-client'], {
    env: faultEnv(['stdout_fails_after:UA_Client_connect'], calls),
  });
  assert.equal(result.stdout, crlf('Connecting to opc.tcp://127.0.0.1:4840...', 'IoError: I/O error 5'));
  assert.equal(result.code, 0);
  assert.equal(calls.count('UA_Client_delete'), 1);
  assert.equal(calls.count('UA_Client_disconnect'), 0);
});

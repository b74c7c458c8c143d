// The walk against servers that answer Browse and BrowseNext badly
// (tests/support/browse_fault_server.mjs): every run ends within seconds,
// prints what it received in the walk's order, says on standard error when
// it left nodes out for a fault of a whole request, and ends with the exit
// code of its outcome. What the walk makes of each kind of reply is the
// unit tables' (tests/unit/walk_*_test.cpp); here is what only the real
// program shows: its output and exit code, its time against a real stack,
// a request timeout, the stack's resolution of namespace URIs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { HERE, NetNs, WINE, controlled, inScenario, run, start, warmUpWine } from './harness.mjs';
import { CONNECTED, CONNECTING, LOST, PROMPT, RULE, walkLines as linesOfTheWalk } from './walk_output.mjs';
import { expectedWalk, isEntered, lineOf, scenarioOf } from '../support/browse_fault_server.mjs';

const SERVER = join(HERE, '../support/browse_fault_server.mjs');
// The client's request timeout (the stack's default).
const REQUEST_TIMEOUT_MS = 5000;
// A run's time, against which the bounds below are held: on Linux the whole
// run, to the client's end. Under Wine a run starts later and less evenly
// (Wine's start, on two busy cores), so there it is taken from the walk's
// first Browse request, with an allowance for Wine's slower round trips.
const timeOf = ({ ms, walkMs }) => (WINE ? walkMs : ms);
const WINE_ALLOWANCE_MS = WINE ? 2000 : 0;
const RUN_TIMEOUT_MS = WINE ? 300000 : 120000;
const describeTimes = ({ ms, walkMs }) => `${ms} ms, ${walkMs} ms from the first Browse`;
const INCOMPLETE = /^Walk incomplete: (\d+) nodes not browsed, first status code: 0x[0-9A-F]{8}\r\n$/;

// One fault server for the suite, in a namespace of its own, switched from
// scenario to scenario (its start, node-opcua's, takes seconds; a client's
// run against it well under one).
const faultServer = NetNs.once(async (ns) => {
  const server = start(process.execPath, [SERVER, 'tree'], { ns, name: 'the fault server' });
  await Promise.all([ns.waitForEndpoint(120000), warmUpWine(ns)]);
  ns.faults = controlled(server);
});

// Runs the client against the fault server's scenario; returns the run, its
// time (whole, and from the first Browse request, each to the client's end),
// and the server's counts.
async function walkAgainst(scenario) {
  return inScenario(`fault server: ${scenario.join(' ')}`, async () => {
    const ns = await faultServer();
    await warmUpWine(ns);
    const switched = await ns.faults.ask(`scenario ${scenario.join(' ')}`);
    assert.equal(switched, 'ready', `the fault server's switch to ${scenario.join(' ')}`);
    const started = Date.now();
    const client = await run(['-client'], { ns, timeoutMs: RUN_TIMEOUT_MS });
    const stats = JSON.parse(await ns.faults.ask('stats'));
    return { client, ms: client.exitedAt - started, walkMs: client.exitedAt - stats.firstBrowseAt, stats };
  });
}

const walkLines = (stdout) => linesOfTheWalk(stdout, 'Fault Server');

// How many nodes of the scenario's space the printed walk left out: every
// node there has a reference, so one not browsed is an Object or Variable
// line followed by no line of its own references. Fails where the lines are
// not those of the space in the walk's order.
function nodesLeftOut(lines, scenario) {
  const { refs } = scenarioOf(...scenario);
  let next = 0;
  let missing = 0;
  const visit = (id, depth) => {
    const { count, at } = refs(id);
    if (lines[next] !== lineOf(at(0), depth)) {
      missing++;
      return;
    }
    for (let i = 0; i < count; i++) {
      const target = at(i);
      assert.equal(lines[next], lineOf(target, depth), `line ${next}`);
      next++;
      if (isEntered(target)) visit(target.id, depth + 1);
    }
  };
  visit('ns=0;i=85', 0);
  assert.equal(next, lines.length, 'lines beyond the walk');
  return missing;
}

// Standard error says how many nodes were left out, and only when some were.
function assertIncompleteLine(stderr, missing, status) {
  if (!missing) {
    assert.equal(stderr, '', 'no word when nothing was left out');
    return;
  }
  const said = INCOMPLETE.exec(stderr);
  assert.ok(said, `one line on standard error: ${JSON.stringify(stderr)}`);
  assert.equal(Number(said[1]), missing);
  if (status) assert.match(stderr, new RegExp(`first status code: 0x${status}\r\n$`));
}

const WITHIN_SECONDS_MS = 5000;

// Faults of whole requests: the walk prints what it got, in order, and says
// on standard error how many nodes it left out and why. `all` faults every
// request, so nothing below Objects can be had. A single faulty request,
// asked again and then answered, is the unit rows' (WalkRequestFaults), as
// are refusals (WalkRefusals, WalkSplit) and paging given up
// (WalkEndlessPaging, WalkCutPaging, WalkPaging).
const REQUEST_FAULTS = [
  { scenario: ['fail', 'all'], leftOut: 1, status: '80020000', why: 'every Browse request fails as a whole' },
  { scenario: ['short', 'all'], leftOut: 1, why: 'every response has one result too few' },
  { scenario: ['long', 'all'], leftOut: 1, why: 'every response has one result too many' },
  { scenario: ['unknown-node'], leftOut: 0, why: 'one folder refused on its own (BadNodeIdUnknown): no word' },
  { scenario: ['tree'], leftOut: 0, why: 'a well-behaved server: the whole tree, no word' },
];

test('nodes left out for a fault of a whole request are counted on standard error; exit code 0', async (t) => {
  for (const c of REQUEST_FAULTS) {
    await t.test(`${c.scenario.join(' ')}: ${c.why}`, async (st) => {
      const walked = await walkAgainst(c.scenario);
      const { client, stats } = walked;
      st.diagnostic(`${describeTimes(walked)}; ${JSON.stringify(stats)}; ${JSON.stringify(client.stderr)}`);
      assert.ok(timeOf(walked) < WITHIN_SECONDS_MS + WINE_ALLOWANCE_MS, describeTimes(walked));
      assert.equal(client.code, 0);
      const lines = walkLines(client.stdout);
      const missing = nodesLeftOut(lines, c.scenario);
      if (c.scenario[0] === 'unknown-node') {
        assert.ok(!lines.some((line) => line.startsWith('  [Variable] F2.')), 'nothing below the refused folder');
        assert.ok(lines.includes('[Object] F2') && lines.includes('  [Variable] F3.V1'));
      } else if (c.leftOut !== undefined) {
        assert.equal(missing, c.leftOut);
      }
      assertIncompleteLine(client.stderr, c.scenario[0] === 'unknown-node' ? 0 : missing, c.status);
    });
  }
});

test('a server that stops answering: one request timeout, then the walk ends as on a lost connection', async (t) => {
  const scenario = ['silent', '2'];
  const walked = await walkAgainst(scenario);
  const { client, stats } = walked;
  t.diagnostic(`${describeTimes(walked)}; ${JSON.stringify(stats)}`);
  const lines = client.stdout.split('\r\n');
  assert.deepEqual(lines.slice(0, 3), [CONNECTING, CONNECTED, RULE]);
  assert.deepEqual(lines.slice(-5), [LOST, RULE, 'Disconnected.', PROMPT, '']);
  // What was printed before the loss is the start of the walk: no line
  // twice, no identity report.
  const printed = lines.slice(3, -5);
  assert.deepEqual(printed, expectedWalk(scenarioOf(...scenario).refs).slice(0, printed.length));
  assert.equal(client.code, 1);
  assert.ok(timeOf(walked) < REQUEST_TIMEOUT_MS + 2500 + WINE_ALLOWANCE_MS, `${describeTimes(walked)}: more than one request timeout`);
  // The requests already out when the server fell silent, then no request
  // more (closing the channel is no request).
  const later = stats.sentWhileSilent.filter((m) => m.type === 'MSG' && m.ms > REQUEST_TIMEOUT_MS / 2);
  assert.deepEqual(later, [], 'requests sent after the first timeout');
});

test('one continuation point for 1,000 paged siblings: the whole walk, no node asked again and again', async (t) => {
  const siblings = 1000;
  const scenario = ['points-1', String(siblings)];
  const walked = await walkAgainst(scenario);
  const { client, stats } = walked;
  t.diagnostic(`${describeTimes(walked)}; ${JSON.stringify(stats)}`);
  assert.equal(client.code, 0);
  assert.deepEqual(walkLines(client.stdout), expectedWalk(scenarioOf(...scenario).refs));
  assert.equal(client.stderr, '');
  const nodes = 2 + 3 * siblings; // Objects, Parent, each sibling and its two variables
  assert.ok(stats.nodeBrowses <= 2 * nodes, `${stats.nodeBrowses} node browses for ${nodes} nodes`);
  assert.ok(stats.maxPointsHeld <= 1);
  assert.ok(timeOf(walked) < 2 * WITHIN_SECONDS_MS + WINE_ALLOWANCE_MS, describeTimes(walked));
});

// What a peer sent is not trusted: a target named by a namespace URI is
// entered when the stack resolves the URI from the server's NamespaceArray,
// and printed only when it does not (the other kinds of target are the unit
// rows', TargetKind).
import * as faultSpace from '../support/browse_fault_server.mjs';

test('a target named by a URI the server holds is resolved and entered; one it does not hold is printed and not entered', async (t) => {
  const scenario = ['remote-targets'];
  const walked = await walkAgainst(scenario);
  const { client, stats } = walked;
  t.diagnostic(`${describeTimes(walked)}; ${JSON.stringify(stats)}`);
  assert.equal(client.code, 0);
  const { refs } = faultSpace.scenarioOf(...scenario);
  const belowF1 = faultSpace.expectedWalk(refs, 'ns=1;s=F1', 1);
  assert.deepEqual(walkLines(client.stdout), [
    '[Object] F1', ...belowF1,
    '[Object] Elsewhere',
    // The stack resolves a URI the server's NamespaceArray holds.
    '[Object] ByOwnUri', ...belowF1,
    '[Object] ByOtherUri',
    '[Object] After', '  [VariableType] BaseDataVariableType',
  ]);
  assert.equal(client.stderr, '');
  assert.equal(stats.browsed['ns=0;s=F1'], undefined, 'the unresolved URI target browsed in namespace 0');
});

// What `opcua-demo -client` prints around the walk, shared by the suites that
// read its output: the fixed lines, the report between the rules, the walk's
// lines before the identity report, the rules of the tests' reference walks,
// and the differential walks' seeds.
import assert from 'node:assert/strict';

export const CONNECTING = 'Connecting to opc.tcp://127.0.0.1:4840...';
export const CONNECTED = 'Connected successfully! Mapping server properties...';
export const RULE = '-'.repeat(52);
export const PROMPT = 'Press ENTER to exit...';
export const LOST = 'Connection lost with status code: 0x800A0000';
// The first line of the identity report.
export const IDENTITY = /^(DisplayName text|ProductName     ): /;

// The walk's rules for the tests' own reference walks (peer_client.mjs over
// OPC UA, browse_fault_server.mjs over its crafted spaces), written apart
// from the tool's: the name of a node class by its number, a reference's
// line, and the classes the walk goes below.
export const NODE_CLASS_NAMES = { 0: 'Unspecified', 1: 'Object', 2: 'Variable', 4: 'Method', 8: 'ObjectType',
  16: 'VariableType', 32: 'ReferenceType', 64: 'DataType' };
export const referenceLine = (depth, nodeClass, name) =>
  `${'  '.repeat(depth)}[${NODE_CLASS_NAMES[nodeClass] ?? 'Unknown'}] ${name ? name : '(No Name)'}`;
export const entersClass = (nodeClass) => nodeClass === 1 || nodeClass === 2;

// The random address spaces the differential walks go through: seeds 1 and
// 2, or as many as WALK_SEEDS says (WALK_SEEDS=500 runs many).
export const WALK_SEEDS = Array.from({ length: Number(process.env.WALK_SEEDS || 2) }, (_, i) => i + 1);

// The lines between the two rules of a run that ended normally.
export function report(stdout) {
  const lines = stdout.split('\r\n');
  assert.deepEqual(lines.slice(0, 3), [CONNECTING, CONNECTED, RULE]);
  assert.deepEqual(lines.slice(-4), [RULE, 'Disconnected.', PROMPT, '']);
  return lines.slice(3, -4);
}

// The walk's lines of a run that ended normally: the report up to the
// identity report, which names `productName`.
export function walkLines(stdout, productName) {
  const lines = report(stdout);
  assert.ok(lines.includes(`ProductName     : ${productName}`), 'the identity report');
  return lines.slice(0, lines.findIndex((line) => IDENTITY.test(line)));
}

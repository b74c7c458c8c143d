// A node-opcua server at opc.tcp://127.0.0.1:4840 that answers Browse and
// BrowseNext by hand, from a made-up address space below Objects, and
// misbehaves as the scenario says. Everything else (the session, the reads
// of the limits and of the build information) is node-opcua's own.
//   node browse_fault_server.mjs SCENARIO [ARG]
//     tree              a well-behaved tree of folders, variables and their
//                       type definitions (what the faults below are served on)
//     endless-empty     a node whose every BrowseNext brings no reference and
//                       a fresh continuation point
//     endless-fresh     a node whose every BrowseNext brings one new
//                       reference and a fresh continuation point, forever
//     same-point        a node whose every BrowseNext brings its first page
//                       again, with the same continuation point
//     pages N           a node of N references (Methods), one per page
//     silent N          the tree, and no answer at all (socket open) from
//                       the N-th Browse or BrowseNext request on
//     points-1 N        one continuation point named and kept as the limit;
//                       N siblings whose answers all need paging
//     fail all          every Browse request fails as a whole
//     short all         every Browse response has one result too few
//     long all          every Browse response has one result too many
//     refuse-ops        every Browse request refused: BadTooManyOperations
//     refuse-points     every node of every Browse refused:
//                       BadNoContinuationPoints
//     unknown-node      the tree, one folder of which the server refuses:
//                       BadNodeIdUnknown
//     next-fails HOW    Objects -> F1, Paged, F2; every variable holds its
//                       type definition and a Method; only Paged is paged,
//                       four references at a time, and its first BrowseNext
//                       fails: HOW 'result' BadInternalError for its point,
//                       which stays held; 'request' the whole BrowseNext
//                       (ServiceFault BadInternalError). 75 lines with its
//                       first page only; "failedPointsReleased" counts the
//                       releases of the points of the failed BrowseNext
//     remote-targets    Objects -> F1, then Objects whose targets have F1's
//                       identifier: on server 1; named by the URI of this
//                       server's namespace 1; named by a URI it does not
//                       hold; then After. "browsed" counts each node id browsed
// Prints "ready" once it serves; on SIGINT or SIGTERM prints
// STATS:{"browseRequests":..,"nodeBrowses":..,"browseNextRequests":..,
// "maxPointsHeld":..,"firstBrowseAt":..} and ends (firstBrowseAt: when the
// first Browse request came, in Date.now() milliseconds); after silence also
// when it began ("silentAt"), how long the client still sent and what
// ("sentWhileSilent": message type and time).
// One server serves scenario after scenario: commands on standard input,
// "<n> scenario SCENARIO [ARG]" (answered "#<n> ready", the counts reset)
// and "<n> stats" (answered "#<n> {...}", the counts above), switch it
// between the client's runs (see controlled() in tests/e2e/harness.mjs).
import { createRequire } from 'node:module';
import net from 'node:net';
import { fstatSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { pathToFileURL } from 'node:url';
import { entersClass, referenceLine } from '../e2e/walk_output.mjs';

// Reference targets: id (ns=1 string), class, name; `refs(id)` lists a
// node's references as { count, at(i) }.
const OBJECT = 1;
const VARIABLE = 2;
const METHOD = 4;
const VARIABLE_TYPE = 16;
const TYPE_LINE = { id: 'ns=0;i=63', nodeClass: VARIABLE_TYPE, name: 'BaseDataVariableType' };
const FOLDERS = 4;
const VARIABLES = 5;

const list = (items) => ({ count: items.length, at: (i) => items[i] });
const object = (id, name = id) => ({ id: `ns=1;s=${id}`, nodeClass: OBJECT, name });
const variable = (id, name = id) => ({ id: `ns=1;s=${id}`, nodeClass: VARIABLE, name });
const OBJECTS = 'ns=0;i=85';

// The tree: Objects -> F1..F4 -> F<i>.V1..V5 -> their type definition.
// Every node browsed writes at least one line, so a node left out shows as
// an Object or Variable line with nothing below it.
function treeRefs(id, folders = FOLDERS) {
  if (id === OBJECTS) return list(Array.from({ length: folders }, (_, f) => object(`F${f + 1}`)));
  const folder = /^ns=1;s=(F\d+)$/.exec(id);
  if (folder) return list(Array.from({ length: VARIABLES }, (_, v) => variable(`${folder[1]}.V${v + 1}`)));
  return list([TYPE_LINE]);
}

// A node paged without end below Objects, and an object after it.
function endlessRefs(id) {
  if (id === OBJECTS) return list([object('Endless'), object('After')]);
  return list([TYPE_LINE]);
}

// The references E1, E2, ... of the endless node: one more per page.
const endlessReference = (k) => variable(`E${k}`);

function pagesRefs(count) {
  return (id) => {
    if (id === OBJECTS) return list([object('Many'), object('After')]);
    if (id === 'ns=1;s=Many') return { count, at: (i) => ({ id: `ns=1;s=M${i + 1}`, nodeClass: METHOD, name: `M${i + 1}` }) };
    return list([TYPE_LINE]);
  };
}

// Parent holds N objects; each holds two variables, so that with one
// reference per page every answer below Parent needs a continuation point.
function siblingsRefs(count) {
  return (id) => {
    if (id === OBJECTS) return list([object('Parent')]);
    if (id === 'ns=1;s=Parent') return { count, at: (i) => object(`C${i + 1}`) };
    const child = /^ns=1;s=(C\d+)$/.exec(id);
    if (child) return list([variable(`${child[1]}.A`), variable(`${child[1]}.B`)]);
    return list([TYPE_LINE]);
  };
}

// Objects -> F1, Paged, F2. F1 and F2 hold ten variables, Paged eight; each
// variable holds its type definition and a Method. With Paged's first page
// of four only, the walk has 75 lines: F1 31, Paged 13, F2 31.
const PAGED = 'ns=1;s=Paged';
const method = (id) => ({ id: `ns=1;s=${id}`, nodeClass: METHOD, name: id });
function nextFailsRefs(id) {
  if (id === OBJECTS) return list([object('F1'), object('Paged'), object('F2')]);
  if (id === 'ns=1;s=F1' || id === 'ns=1;s=F2') {
    const folder = id.slice('ns=1;s='.length);
    return list(Array.from({ length: 10 }, (_, v) => variable(`${folder}.V${v + 1}`)));
  }
  if (id === PAGED) return list(Array.from({ length: 8 }, (_, v) => variable(`P${v + 1}`)));
  const name = id.slice('ns=1;s='.length);
  return list([TYPE_LINE, method(`${name}.Reset`)]);
}

// Objects -> F1 (the tree's folder), Elsewhere (F1's id on server 1),
// ByOwnUri (F1's id by the URI of this server's namespace 1), ByOtherUri
// (F1's id by a URI the server does not hold), After.
export const OWN_NAMESPACE = 'own';
function remoteRefs(id) {
  if (id === OBJECTS) {
    return list([
      object('F1'),
      { ...object('F1', 'Elsewhere'), serverIndex: 1 },
      { ...object('F1', 'ByOwnUri'), namespaceUri: OWN_NAMESPACE },
      { ...object('F1', 'ByOtherUri'), namespaceUri: 'urn:opcua-demo:elsewhere' },
      object('After'),
    ]);
  }
  return treeRefs(id);
}

export function scenarioOf(name, arg) {
  switch (name) {
    case 'tree':
    case 'unknown-node':
      return { refs: treeRefs };
    case 'silent':
      return { refs: (id) => treeRefs(id, 30), silentFrom: Number(arg) };
    case 'endless-empty':
    case 'endless-fresh':
    case 'same-point':
      return { refs: endlessRefs, endless: name };
    case 'pages':
      return { refs: pagesRefs(Number(arg)), pageSize: 1 };
    case 'points-1':
      return { refs: siblingsRefs(Number(arg)), pageSize: 1, points: 1 };
    case 'fail':
    case 'short':
    case 'long':
    case 'refuse-ops':
    case 'refuse-points':
      return { refs: treeRefs, fault: name };
    case 'next-fails':
      return { refs: nextFailsRefs, pageSize: 4, pagedOnly: PAGED, nextFails: arg };
    case 'remote-targets':
      return { refs: remoteRefs, countBrowsed: true };
    default:
      throw new Error(`unknown scenario ${name}`);
  }
}

// The line the walk writes for a reference, and whether it goes below it.
export const lineOf = (target, depth) => referenceLine(depth, target.nodeClass, target.name);
export const isEntered = (target) => entersClass(target.nodeClass);

// The lines of a complete walk of a scenario's space by the walk's rules
// (depth-first, into Objects and Variables, every answer completed).
export function expectedWalk(refs, from = OBJECTS, depth = 0, lines = []) {
  const { count, at } = refs(from);
  for (let i = 0; i < count; i++) {
    const target = at(i);
    lines.push(lineOf(target, depth));
    if (isEntered(target)) expectedWalk(refs, target.id, depth + 1, lines);
  }
  return lines;
}

async function serve(firstScenario, firstName) {
  const require = createRequire(new URL('../e2e/package.json', import.meta.url));
  const {
    OPCUAServer, BrowseResponse, BrowseNextResponse, BrowseResult, ReferenceDescription, ServiceFault,
    StatusCodes, resolveNodeId, ExpandedNodeId,
  } = require('node-opcua');

  const server = new OPCUAServer({
    port: 4840,
    hostname: '127.0.0.1',
    alternateHostname: ['127.0.0.1'],
    allowAnonymous: true,
    buildInfo: { productName: 'Fault Server' },
    serverCapabilities: {
      maxBrowseContinuationPoints: firstScenario.points ?? 0,
      operationLimits: { maxNodesPerBrowse: 0 },
    },
  });
  await server.initialize();

  // What the current scenario serves and what it counted; a switch starts
  // afresh (the previous client has gone).
  let scenario;
  let scenarioName;
  let stats;
  let held;
  let silentSince;
  let browsesSeen;
  const use = (next, name) => {
    scenario = next;
    scenarioName = name;
    stats = { browseRequests: 0, nodeBrowses: 0, browseNextRequests: 0, maxPointsHeld: 0 };
    held = new WeakMap();
    silentSince = 0;
    browsesSeen = 0;
    // Read from here by node-opcua whenever a client asks for the limit.
    server.engine.serverCapabilities.maxBrowseContinuationPoints = scenario.points ?? 0;
  };
  use(firstScenario, firstName);
  // Switched between the client's runs; listened to from the start, since
  // a switch needs nothing that start() does.
  const commands = createInterface({ input: process.stdin });
  commands.on('line', (line) => {
    const [n, command, ...args] = line.trim().split(/\s+/);
    let answer;
    try {
      if (command === 'scenario') {
        use(scenarioOf(...args), args[0]);
        answer = 'ready';
      } else if (command === 'stats') {
        answer = JSON.stringify(stats);
      } else {
        answer = `unknown command ${command}`;
      }
    } catch (error) {
      answer = `error ${error.message}`;
    }
    console.log(`#${n} ${answer}`);
  });
  // Commands from a pipe: its end is the end of the one who sent them.
  const stdin = fstatSync(0);
  if (stdin.isFIFO() || stdin.isSocket()) commands.on('close', () => process.exit(0));
  const HAS_COMPONENT = resolveNodeId('ns=0;i=47');
  const describe = (target) => {
    if (target.serverIndex || target.namespaceUri) expandedTargets.set(target.name, target);
    return new ReferenceDescription({
      referenceTypeId: HAS_COMPONENT,
      isForward: true,
      nodeId: resolveNodeId(target.id),
      browseName: { namespaceIndex: 1, name: target.name },
      displayName: { text: target.name },
      nodeClass: target.nodeClass,
      typeDefinition: resolveNodeId('ns=0;i=0'),
    });
  };
  // node-opcua's constructors keep only the NodeId part of a target (and
  // copy what they are given): targets with a server index or a URI are
  // set on the response about to go, by display name. A URI target's own
  // namespace index is 0.
  const expandedTargets = new Map();
  const withExpandedTargets = (response) => {
    for (const result of response.results ?? []) {
      for (const reference of result.references ?? []) {
        const target = expandedTargets.get(reference.displayName.text);
        if (target) reference.nodeId = expandedTarget(target);
      }
    }
    return response;
  };
  const expandedTarget = ({ id, serverIndex, namespaceUri }) => {
    const { identifierType, value, namespace } = resolveNodeId(id);
    const uri = namespaceUri === OWN_NAMESPACE ? server.engine.addressSpace.getNamespaceUri(1) : namespaceUri;
    return new ExpandedNodeId(identifierType, value, uri ? 0 : namespace, uri ?? null, serverIndex ?? 0);
  };

  // Continuation points held per secure channel: token -> { id, next }.
  const pointsOf = (channel) => {
    if (!held.has(channel)) held.set(channel, new Map());
    return held.get(channel);
  };
  let nextToken = 1;
  const newPoint = (points, state) => {
    const token = `cp${nextToken++}`;
    points.set(token, state);
    stats.maxPointsHeld = Math.max(stats.maxPointsHeld, points.size);
    return Buffer.from(token);
  };

  // One page of a node's references from `start`, and a point for the rest.
  function page(points, id, start) {
    const { count, at } = scenario.refs(id);
    const paged = scenario.pageSize && (!scenario.pagedOnly || id === scenario.pagedOnly);
    const end = paged ? Math.min(count, start + scenario.pageSize) : count;
    const references = [];
    for (let i = start; i < end; i++) references.push(describe(at(i)));
    if (end >= count) return new BrowseResult({ statusCode: StatusCodes.Good, references });
    if (scenario.points && points.size >= scenario.points) {
      return new BrowseResult({ statusCode: StatusCodes.BadNoContinuationPoints });
    }
    return new BrowseResult({ statusCode: StatusCodes.Good, references, continuationPoint: newPoint(points, { id, next: end }) });
  }

  function browseOne(points, id) {
    if (scenario.fault === 'refuse-points') return new BrowseResult({ statusCode: StatusCodes.BadNoContinuationPoints });
    if (scenarioName === 'unknown-node' && id === 'ns=1;s=F2') return new BrowseResult({ statusCode: StatusCodes.BadNodeIdUnknown });
    if (scenario.endless && id === 'ns=1;s=Endless') {
      return new BrowseResult({
        statusCode: StatusCodes.Good,
        references: [describe(endlessReference(1))],
        continuationPoint: newPoint(points, { id, next: 1, endless: true }),
      });
    }
    return page(points, id, 0);
  }

  // The endless node's next page: nothing, one new reference with a fresh
  // point, or the first page again with the same point.
  function nextEndless(points, token, state) {
    if (scenario.endless === 'same-point') {
      return new BrowseResult({ statusCode: StatusCodes.Good, references: [describe(endlessReference(1))], continuationPoint: Buffer.from(token) });
    }
    const references = scenario.endless === 'endless-empty' ? [] : [describe(endlessReference(++state.next))];
    points.delete(token);
    return new BrowseResult({ statusCode: StatusCodes.Good, references, continuationPoint: newPoint(points, state) });
  }

  // Silence: from the N-th browse on, nothing this process writes to a
  // socket goes out; the connections stay open. How long the client still
  // sent anything after that is counted.
  const isNetwork = (socket) => socket !== process.stdout && socket !== process.stderr;
  const write = net.Socket.prototype.write;
  net.Socket.prototype.write = function quietWrite(...args) {
    return silentSince && isNetwork(this) ? true : write.apply(this, args);
  };
  const emit = net.Socket.prototype.emit;
  net.Socket.prototype.emit = function noteData(event, ...args) {
    if (silentSince && event === 'data' && isNetwork(this)) {
      stats.silentForMs = Date.now() - silentSince;
      stats.sentWhileSilent.push({ type: args[0].subarray(0, 3).toString('latin1'), ms: stats.silentForMs });
    }
    return emit.call(this, event, ...args);
  };
  const goesSilent = () => {
    browsesSeen++;
    if (scenario.silentFrom && browsesSeen >= scenario.silentFrom && !silentSince) {
      silentSince = Date.now();
      stats.silentAt = silentSince;
      stats.silentForMs = 0;
      stats.sentWhileSilent = [];
    }
    return Boolean(silentSince);
  };

  const send = (channel, message, response) => channel.send_response('MSG', withExpandedTargets(response), message);
  const fault = (channel, message, statusCode) =>
    send(channel, message, new ServiceFault({ responseHeader: { serviceResult: statusCode } }));

  server._on_BrowseRequest = (message, channel) => {
    stats.firstBrowseAt ??= Date.now();
    if (goesSilent()) return;
    const request = message.request;
    const nodes = request.nodesToBrowse ?? [];
    stats.browseRequests++;
    stats.nodeBrowses += nodes.length;
    if (scenario.countBrowsed) {
      stats.browsed ??= {};
      for (const node of nodes) stats.browsed[node.nodeId.toString()] = (stats.browsed[node.nodeId.toString()] ?? 0) + 1;
    }
    if (scenario.fault === 'fail') return fault(channel, message, StatusCodes.BadInternalError);
    if (scenario.fault === 'refuse-ops') return fault(channel, message, StatusCodes.BadTooManyOperations);
    const points = pointsOf(channel);
    const results = nodes.map((node) => browseOne(points, node.nodeId.toString()));
    if (scenario.fault === 'short') results.pop();
    if (scenario.fault === 'long') results.push(new BrowseResult({ statusCode: StatusCodes.Good, references: [describe(TYPE_LINE)] }));
    send(channel, message, new BrowseResponse({ results }));
  };

  server._on_BrowseNextRequest = (message, channel) => {
    if (goesSilent()) return;
    const request = message.request;
    stats.browseNextRequests++;
    const points = pointsOf(channel);
    if (scenario.nextFails) {
      const failed = failFirstNext(request, points);
      if (failed === 'request') return fault(channel, message, StatusCodes.BadInternalError);
      if (failed) return send(channel, message, new BrowseNextResponse({ results: failed }));
    }
    const results = (request.continuationPoints ?? []).map((buffer) => {
      const token = buffer ? buffer.toString() : '';
      const state = points.get(token);
      if (!state) return new BrowseResult({ statusCode: StatusCodes.BadContinuationPointInvalid });
      if (request.releaseContinuationPoints) {
        points.delete(token);
        return new BrowseResult({ statusCode: StatusCodes.Good });
      }
      if (state.endless) return nextEndless(points, token, state);
      points.delete(token);
      return page(points, state.id, state.next);
    });
    send(channel, message, new BrowseNextResponse({ results }));
  };

  // The first BrowseNext fails and its points stay held; releases of them
  // are counted.
  function failFirstNext(request, points) {
    const tokens = (request.continuationPoints ?? []).map((buffer) => (buffer ? buffer.toString() : ''));
    if (request.releaseContinuationPoints) {
      stats.failedPointsReleased += tokens.filter((token) => stats.failedPoints?.includes(token)).length;
      return null;
    }
    if (stats.failedPoints) return null;
    stats.failedPoints = tokens.filter((token) => points.has(token));
    stats.failedPointsReleased = 0;
    if (scenario.nextFails === 'request') return 'request';
    return tokens.map(() => new BrowseResult({ statusCode: StatusCodes.BadInternalError }));
  }

  await server.start();
  console.log('ready');
  const stop = () => {
    console.log(`STATS:${JSON.stringify(stats)}`);
    process.exit(0);
  };
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const [name, arg] = process.argv.slice(2);
  await serve(scenarioOf(name, arg), name);
}

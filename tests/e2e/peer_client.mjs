// node-opcua as an independent client of the server at opc.tcp://127.0.0.1:4840.
//   node peer_client.mjs identity        the server's identity and the ADC node
//   node peer_client.mjs reads N         N reads of ADC_Channel_0, one per request
//   node peer_client.mjs walk            the tree below Objects, by the walk's rules
//   node peer_client.mjs walk-all        the same, following continuation points to complete answers
//   node peer_client.mjs report          the walk, then the identity report's six reads
//   node peer_client.mjs serve           any of the above, one per line of standard input
//                                        ("<n> walk-all"), each answered "#<n> RESULT:<json>"
//                                        or "#<n> ERROR:<json>" (node-opcua loads once)
import { fstatSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { AttributeIds, BrowseDirection, DataType, StatusCodes } from 'node-opcua';
import { withSession } from './peer_session.mjs';
import { entersClass, referenceLine } from './walk_output.mjs';

const ADC = 'ns=1;s=ADC_Channel_0';

const plain = (value) => (value === null || value === undefined ? null : value);
const localized = (dataValue) =>
  dataValue.statusCode.isGood() ? { locale: plain(dataValue.value.value?.locale), text: plain(dataValue.value.value?.text) } : null;

async function read(session, nodeId, attributeId) {
  return session.read({ nodeId, attributeId });
}

async function identity(session, client) {
  const endpoints = await client.getEndpoints();
  const names = {};
  for (const id of [25725, 2253, 2254, 2255, 2256, 2260]) {
    names[id] = {
      displayName: localized(await read(session, `i=${id}`, AttributeIds.DisplayName)),
      description: localized(await read(session, `i=${id}`, AttributeIds.Description)),
    };
  }
  const buildInfo = {};
  for (const [id, key] of [[2261, 'productName'], [2262, 'productUri'], [2263, 'manufacturerName'],
    [2264, 'softwareVersion'], [2265, 'buildNumber']]) {
    buildInfo[key] = (await read(session, `i=${id}`, AttributeIds.Value)).value.value;
  }
  buildInfo.buildDate = (await read(session, 'i=2266', AttributeIds.Value)).value.value.toISOString();
  const value25725 = await read(session, 'i=25725', AttributeIds.Value);

  const objects = await session.browse({
    nodeId: 'i=85', browseDirection: BrowseDirection.Forward, includeSubtypes: true, nodeClassMask: 0, resultMask: 63,
  });
  const adcReference = objects.references.find((r) => r.nodeId.toString() === ADC);
  const attribute = async (id) => (await read(session, ADC, id)).value.value;
  const write = await session.write({
    nodeId: ADC, attributeId: AttributeIds.Value, value: { value: { dataType: DataType.Double, value: 42 } },
  });
  return {
    endpointUrls: endpoints.map((e) => e.endpointUrl),
    applicationUri: endpoints[0].server.applicationUri,
    discoveryUrls: endpoints[0].server.discoveryUrls,
    names,
    buildInfo,
    value25725: value25725.statusCode.isGood() ? value25725.value.value : value25725.statusCode.name,
    adc: {
      reference: adcReference && {
        referenceTypeId: adcReference.referenceTypeId.toString(),
        isForward: adcReference.isForward,
        browseName: adcReference.browseName.toString(),
        typeDefinition: adcReference.typeDefinition.toString(),
        nodeClass: adcReference.nodeClass,
      },
      displayName: localized(await read(session, ADC, AttributeIds.DisplayName)),
      description: localized(await read(session, ADC, AttributeIds.Description)),
      dataType: (await attribute(AttributeIds.DataType)).toString(),
      valueRank: await attribute(AttributeIds.ValueRank),
      accessLevel: await attribute(AttributeIds.AccessLevel),
      writeStatus: write.name,
      writeRefused: write !== StatusCodes.Good,
    },
  };
}

async function reads(session, count) {
  const values = [];
  for (let i = 0; i < count; i++) {
    const dataValue = await read(session, ADC, AttributeIds.Value);
    if (!dataValue.statusCode.isGood() || dataValue.value.dataType !== DataType.Double) {
      throw new Error(`read ${i}: ${dataValue.toString()}`);
    }
    values.push(dataValue.value.value);
  }
  return values;
}

// The walk's rules, written independently: forward references of every type,
// one line each, descending into Objects and Variables not already on the path.
async function walk(session, { followPages = false } = {}) {
  session.requestedMaxReferencesPerNode = 0;
  const lines = [];
  const path = new Set(['ns=0;i=85']);
  async function visit(nodeId, depth) {
    const result = await session.browse({
      nodeId, browseDirection: BrowseDirection.Forward, referenceTypeId: null,
      includeSubtypes: true, nodeClassMask: 0, resultMask: 63,
    });
    if (!result.statusCode.isGood()) return;
    const references = [...(result.references ?? [])];
    for (let point = result.continuationPoint; followPages && point && point.length > 0;) {
      const [next] = await session.browseNext([point], false);
      if (!next.statusCode.isGood()) return;
      references.push(...(next.references ?? []));
      point = next.continuationPoint;
    }
    for (const reference of references) {
      lines.push(referenceLine(depth, reference.nodeClass, reference.displayName.text));
      const target = reference.nodeId.toString();
      if (entersClass(reference.nodeClass) && !path.has(target)) {
        path.add(target);
        await visit(reference.nodeId, depth + 1);
        path.delete(target);
      }
    }
  }
  await visit('ns=0;i=85', 0);
  return lines;
}

// The identity report's requests: one read of two attributes, five value reads.
async function identityReads(session) {
  const names = await session.read([2260, 2260].map((id, i) => ({
    nodeId: `i=${id}`, attributeId: i === 0 ? AttributeIds.DisplayName : AttributeIds.Description,
  })));
  const values = [];
  for (let id = 2261; id <= 2265; id++) values.push((await read(session, `i=${id}`, AttributeIds.Value)).value.value);
  return { names: names.map((n) => n.value.value?.text ?? null), values };
}

const works = {
  identity: (session, client) => identity(session, client),
  reads: (session, client, argument) => reads(session, Number(argument)),
  walk: (session) => walk(session),
  'walk-all': (session) => walk(session, { followPages: true }),
  report: async (session) => ({ lines: (await walk(session)).length, identity: await identityReads(session) }),
};
const workOf = (command, argument) => {
  const work = works[command];
  return work && ((session, client) => work(session, client, argument));
};

const [command, argument] = process.argv.slice(2);
if (command === 'serve') {
  // One request at a time, in the order asked.
  let queue = Promise.resolve();
  const commands = createInterface({ input: process.stdin });
  commands.on('line', (line) => {
    const [n, asked, arg] = line.trim().split(/\s+/);
    queue = queue.then(async () => {
      const work = workOf(asked, arg);
      let answer;
      try {
        if (!work) throw new Error(`unknown command ${asked}`);
        answer = `RESULT:${JSON.stringify(await withSession(work))}`;
      } catch (error) {
        answer = `ERROR:${JSON.stringify(String(error?.stack ?? error))}`;
      }
      await new Promise((resolve) => process.stdout.write(`#${n} ${answer}\n`, resolve));
    });
  });
  // Commands from a pipe: its end is the end of the one who sent them.
  const stdin = fstatSync(0);
  if (stdin.isFIFO() || stdin.isSocket()) commands.on('close', () => process.exit(0));
} else {
  const work = workOf(command, argument);
  if (!work) {
    console.error(`unknown command ${command}`);
    process.exit(2);
  }
  try {
    const result = await withSession(work);
    // A pipe takes a long result in several writes; exit once all are done.
    process.stdout.write(`RESULT:${JSON.stringify(result)}\n`, () => process.exit(0));
  } catch (error) {
    console.error(error);
    process.exit(1);
  }
}

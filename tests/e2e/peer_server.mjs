// node-opcua as an independent server at opc.tcp://127.0.0.1:4840.
//   node peer_server.mjs plain           a small address space of its own
//   node peer_server.mjs no-description  BuildInfo answers its Description without a value
//   node peer_server.mjs read-fault      a read of two attributes gets a Bad service result
//   node peer_server.mjs adc             ns=1;s=ADC_Channel_0 made afresh on every read by
//                                        the same generator as opcua-demo's
// Prints "ready" once it serves; stops on SIGINT or SIGTERM. Switched
// between plain, no-description and read-fault by commands on standard
// input, "<n> scenario SCENARIO", each answered "#<n> ready" (see
// controlled() in harness.mjs), so that one start serves them all.
import { fstatSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { OPCUAServer, AttributeIds, DataType, DataValue, StatusCodes, Variant } from 'node-opcua';

let scenario = process.argv[2];
const SWITCHABLE = ['plain', 'no-description', 'read-fault'];
const server = new OPCUAServer({
  port: 4840,
  hostname: '127.0.0.1',
  alternateHostname: ['127.0.0.1'],
  allowAnonymous: true,
  buildInfo: {
    productName: 'Peer Product \u00e9',
    productUri: 'urn:peer:product',
    manufacturerName: 'Peer Maker',
    softwareVersion: '9.8.7',
    buildNumber: '42',
  },
});
await server.initialize();

const addressSpace = server.engine.addressSpace;
const namespace = addressSpace.getOwnNamespace();
const plant = namespace.addObject({ organizedBy: addressSpace.rootFolder.objects, browseName: 'Plant' });
namespace.addVariable({
  componentOf: plant,
  browseName: 'Temperature',
  dataType: 'Double',
  value: { get: () => new Variant({ dataType: DataType.Double, value: 21.5 }) },
});
const line = namespace.addObject({ componentOf: plant, browseName: 'Line \u00c4' });
namespace.addVariable({ propertyOf: line, browseName: 'Speed', dataType: 'Int32', value: { dataType: DataType.Int32, value: 3 } });

// Both faults are in place from the start; the scenario says which acts.
const buildInfo = addressSpace.findNode('i=2260');
const readAttribute = buildInfo.readAttribute.bind(buildInfo);
buildInfo.readAttribute = (context, attributeId, ...rest) =>
  scenario === 'no-description' && attributeId === AttributeIds.Description
    ? new DataValue({ statusCode: StatusCodes.BadAttributeIdInvalid })
    : readAttribute(context, attributeId, ...rest);
// An invalid maxAge makes the server refuse the whole request.
const onRead = server._on_ReadRequest.bind(server);
server._on_ReadRequest = (message, channel) => {
  if (scenario === 'read-fault' && message.request.nodesToRead?.length === 2) message.request.maxAge = -1;
  return onRead(message, channel);
};

if (scenario === 'adc') {
  let state = 0n;
  namespace.addVariable({
    organizedBy: addressSpace.rootFolder.objects,
    nodeId: 's=ADC_Channel_0',
    browseName: 'ADC_Channel_0',
    dataType: 'Double',
    minimumSamplingInterval: 0,
    value: {
      get: () => {
        state = (state * 134775813n + 1n) & 0xffffffffn;
        return new Variant({ dataType: DataType.Double, value: Number(state) * 2 ** -32 * 100.0 });
      },
    },
  });
} else if (!SWITCHABLE.includes(scenario)) {
  console.error(`unknown scenario ${scenario}`);
  process.exit(2);
}

// Listened to from the start: a switch needs nothing that start() does.
const commands = createInterface({ input: process.stdin });
commands.on('line', (line) => {
  const [n, command, next] = line.trim().split(/\s+/);
  const switches = command === 'scenario' && SWITCHABLE.includes(next) && SWITCHABLE.includes(scenario);
  if (switches) scenario = next;
  console.log(`#${n} ${switches ? 'ready' : `cannot switch from ${scenario} to ${next}`}`);
});
// Commands from a pipe: its end is the end of the one who sent them.
const stdin = fstatSync(0);
if (stdin.isFIFO() || stdin.isSocket()) commands.on('close', () => process.exit(0));
await server.start();
console.log('ready');
const stop = async () => {
  await server.shutdown(0);
  process.exit(0);
};
process.on('SIGINT', stop);
process.on('SIGTERM', stop);

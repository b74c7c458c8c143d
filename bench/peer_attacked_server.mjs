// node-opcua's server at opc.tcp://127.0.0.1:4840 for the attack figures:
// ns=1;s=ADC_Channel_0 below Objects, as tests/e2e/peer_server.mjs adc has
// it, and node-opcua's connection and session limits (10 connections by
// default) raised to about ours (the stack's 100 channels and sessions), so
// that the figures show how it serves many clients rather than whom it
// turns away. Stops on SIGINT or SIGTERM. node-opcua comes from tests/e2e's
// peers.
import { createRequire } from 'node:module';

const require = createRequire(new URL('../tests/e2e/package.json', import.meta.url));
const { OPCUAServer, DataType, Variant } = require('node-opcua');

const server = new OPCUAServer({
  port: 4840,
  hostname: '127.0.0.1',
  alternateHostname: ['127.0.0.1'],
  allowAnonymous: true,
  maxConnectionsPerEndpoint: 100,
  serverCapabilities: { maxSessions: 100 },
});
await server.initialize();
const addressSpace = server.engine.addressSpace;
let state = 0n;
addressSpace.getOwnNamespace().addVariable({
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
await server.start();
console.log('ready');
const stop = async () => {
  await server.shutdown(0);
  process.exit(0);
};
process.on('SIGINT', stop);
process.on('SIGTERM', stop);

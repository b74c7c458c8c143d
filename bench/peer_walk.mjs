// node-opcua doing the client's requests against opc.tcp://127.0.0.1:4840:
// the walk below Objects by the walk's rules, one browse per node, then the
// identity report's reads. Prints nothing on standard output; writes
// RESULT:{"browses":..,"lines":..} to standard error.
import { createRequire } from 'node:module';

const require = createRequire(new URL('../tests/e2e/package.json', import.meta.url));
const { OPCUAClient, AttributeIds, BrowseDirection, MessageSecurityMode, SecurityPolicy } = require('node-opcua');

const client = OPCUAClient.create({
  endpointMustExist: false,
  securityMode: MessageSecurityMode.None,
  securityPolicy: SecurityPolicy.None,
  connectionStrategy: { maxRetry: 0, initialDelay: 100 },
});

let browses = 0;
let lines = 0;

// The path is a set of node ids; a target on it is counted but not entered.
async function walk(session, nodeId, path) {
  browses++;
  const result = await session.browse({
    nodeId, browseDirection: BrowseDirection.Forward, referenceTypeId: null,
    includeSubtypes: true, nodeClassMask: 0, resultMask: 63,
  });
  if (!result.statusCode.isGood()) return;
  for (const reference of result.references ?? []) {
    lines++;
    const target = reference.nodeId.toString();
    if ((reference.nodeClass === 1 || reference.nodeClass === 2) && !path.has(target)) {
      path.add(target);
      await walk(session, reference.nodeId, path);
      path.delete(target);
    }
  }
}

async function identityReads(session) {
  await session.read([AttributeIds.DisplayName, AttributeIds.Description].map((attributeId) => ({ nodeId: 'i=2260', attributeId })));
  for (let id = 2261; id <= 2265; id++) await session.read({ nodeId: `i=${id}`, attributeId: AttributeIds.Value });
}

try {
  await client.connect('opc.tcp://127.0.0.1:4840');
  const session = await client.createSession();
  session.requestedMaxReferencesPerNode = 0;
  await walk(session, 'ns=0;i=85', new Set(['ns=0;i=85']));
  await identityReads(session);
  await session.close();
  await client.disconnect();
  process.stderr.write(`RESULT:${JSON.stringify({ browses, lines })}\n`);
  process.exit(0);
} catch (error) {
  console.error(error);
  process.exit(1);
}

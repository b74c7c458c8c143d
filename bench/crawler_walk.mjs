// node-opcua's address-space crawler (node-opcua-client-crawler, installed in
// this folder) reading everything below Objects at opc.tcp://127.0.0.1:4840,
// as a user who picks it instead of opcua-demo would. Prints nothing on
// standard output; writes RESULT:{"browses":..,"lines":..} to standard error,
// lines being the nodes it read.
import { createRequire } from 'node:module';

const require = createRequire(new URL('./package.json', import.meta.url));
const { OPCUAClient, MessageSecurityMode, SecurityPolicy } = require('node-opcua-client');
const { NodeCrawler } = require('node-opcua-client-crawler');

const client = OPCUAClient.create({
  endpointMustExist: false,
  securityMode: MessageSecurityMode.None,
  securityPolicy: SecurityPolicy.None,
  connectionStrategy: { maxRetry: 0, initialDelay: 100 },
});

try {
  await client.connect('opc.tcp://127.0.0.1:4840');
  const session = await client.createSession();
  const crawler = new NodeCrawler(session);
  let nodes = 0;
  crawler.on('browsed', () => nodes++);
  await crawler.read('ns=0;i=85');
  const browses = crawler.browseCounter;
  crawler.dispose();
  await session.close();
  await client.disconnect();
  process.stderr.write(`RESULT:${JSON.stringify({ browses, lines: nodes })}\n`);
  process.exit(0);
} catch (error) {
  console.error(error);
  process.exit(1);
}

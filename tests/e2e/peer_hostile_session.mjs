// node-opcua as a client of the server at opc.tcp://127.0.0.1:4840 whose
// session name holds line breaks, a copy of the server's last line and a
// terminal title sequence. It creates, activates and closes one session and
// prints RESULT:<json> with the session name the server was sent.
import { OPCUAClient, MessageSecurityMode, SecurityPolicy } from 'node-opcua';

const NAME = 'x\r\nServer stopped cleanly.\r\n\x1b]0;title\x07';

const client = OPCUAClient.create({
  clientName: NAME,
  endpointMustExist: false,
  securityMode: MessageSecurityMode.None,
  securityPolicy: SecurityPolicy.None,
  connectionStrategy: { maxRetry: 0, initialDelay: 100 },
});
await client.connect('opc.tcp://127.0.0.1:4840');
let sessionName;
try {
  const session = await client.createSession();
  sessionName = session.name;
  await session.close();
} finally {
  await client.disconnect();
}
console.log(`RESULT:${JSON.stringify({ sessionName })}`);

// node-opcua connected to the server at opc.tcp://127.0.0.1:4840 with
// SecurityPolicy None, as the peers of the suites connect to it, and a
// session on that connection for one piece of work.
import { OPCUAClient, MessageSecurityMode, SecurityPolicy } from 'node-opcua';

export const URL = 'opc.tcp://127.0.0.1:4840';

export async function connected(options = {}) {
  const client = OPCUAClient.create({
    endpointMustExist: false,
    securityMode: MessageSecurityMode.None,
    securityPolicy: SecurityPolicy.None,
    connectionStrategy: { maxRetry: 0, initialDelay: 100 },
    ...options,
  });
  await client.connect(URL);
  return client;
}

// `work(session, client)`; the session is closed and the client
// disconnected after it, whatever it ends with.
export async function withSession(work, options = {}) {
  const client = await connected(options);
  try {
    const session = await client.createSession();
    try {
      return await work(session, client);
    } finally {
      await session.close();
    }
  } finally {
    await client.disconnect();
  }
}

// node-opcua as a subscribing client of the server at opc.tcp://127.0.0.1:4840,
// printing one line RESULT:<json>:
//   node peer_subscriber.mjs limits   the limits the server states and those it
//                                     applies (revised values, refusals past a count),
//                                     the login its endpoints offer and what
//                                     ActivateSession makes of each, and a
//                                     subscription's diagnostics node
//   node peer_subscriber.mjs hmi MS   two clients watching the ADC and the clock
//                                     at 50 ms for MS milliseconds: what each got
import {
  AttributeIds, ClientSubscription, ClientMonitoredItem, MessageSecurityMode, TimestampsToReturn,
  UserTokenType, BrowseDirection,
} from 'node-opcua';
import { URL, connected, withSession } from './peer_session.mjs';
import { RawClient, types } from './raw_client.mjs';

const ADC = 'ns=1;s=ADC_Channel_0';
const CLOCK = 'i=2258'; // Server_ServerStatus_CurrentTime
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const valueOf = async (session, nodeId) => {
  const dataValue = await session.read({ nodeId, attributeId: AttributeIds.Value });
  return dataValue.statusCode.isGood() ? dataValue.value.value : dataValue.statusCode.name;
};

async function subscribe(session, requestedPublishingInterval = 100) {
  const response = await session.createSubscription({
    requestedPublishingInterval, requestedLifetimeCount: 600, requestedMaxKeepAliveCount: 10,
    maxNotificationsPerPublish: 0, publishingEnabled: true, priority: 0,
  });
  return response;
}

const itemsOn = (nodeId, count, { samplingInterval = 50, queueSize = 1 } = {}) => Array.from({ length: count }, (_, i) => ({
  itemToMonitor: { nodeId, attributeId: AttributeIds.Value },
  monitoringMode: 2,
  requestedParameters: { clientHandle: i + 1, samplingInterval, queueSize, discardOldest: true },
}));

async function createItems(session, subscriptionId, items) {
  const response = await session.createMonitoredItems({ subscriptionId, timestampsToReturn: TimestampsToReturn.Neither, itemsToCreate: items });
  return response.results;
}

// The subscription's diagnostics node below SubscriptionDiagnosticsArray
// (i=2290), and its SubscriptionId.
async function diagnosticsOf(session, subscriptionId) {
  const browsed = await session.browse({
    nodeId: 'i=2290', browseDirection: BrowseDirection.Forward, includeSubtypes: true, nodeClassMask: 0, resultMask: 63,
  });
  const node = browsed.references.find((r) => r.browseName.name === String(subscriptionId));
  if (!node) return { node: null, arrayReferences: browsed.references.map((r) => r.browseName.name) };
  const children = await session.browse({
    nodeId: node.nodeId, browseDirection: BrowseDirection.Forward, includeSubtypes: true, nodeClassMask: 0, resultMask: 63,
  });
  const idNode = children.references.find((r) => r.browseName.name === 'SubscriptionId');
  return { node: node.nodeId.toString(), subscriptionId: idNode ? await valueOf(session, idNode.nodeId) : null };
}

// What ActivateSession answers to a token of each type the endpoint offers
// (and to an X509 token, offered or not).
async function loginOffers(client) {
  const endpoints = await client.getEndpoints();
  const none = endpoints.filter((e) => e.securityMode === MessageSecurityMode.None);
  const offered = none.flatMap((e) => e.userIdentityTokens.map((p) => ({ tokenType: UserTokenType[p.tokenType], policyId: p.policyId })));
  const answers = {};
  for (const policy of [...offered, { tokenType: 'Certificate', policyId: 'open62541-certificate-policy' }]) {
    const raw = await RawClient.connect({ session: false });
    try {
      const created = await raw.request(new types.CreateSessionRequest({
        clientDescription: { applicationUri: 'urn:peer-subscriber', applicationName: { text: 'peer subscriber' }, applicationType: types.ApplicationType.Client },
        endpointUrl: URL, sessionName: 'peer subscriber', requestedSessionTimeout: 60000,
      }));
      raw.authenticationToken = created.authenticationToken;
      const token = policy.tokenType === 'Anonymous'
        ? new types.AnonymousIdentityToken({ policyId: policy.policyId })
        : new types.X509IdentityToken({ policyId: policy.policyId, certificateData: Buffer.alloc(64, 1) });
      const answer = await raw.request(new types.ActivateSessionRequest({
        userIdentityToken: token, userTokenSignature: { algorithm: null, signature: null },
      }));
      answers[`${policy.tokenType} ${policy.policyId}`] = answer.responseHeader.serviceResult.name;
    } finally {
      raw.close();
    }
  }
  return { offered, answers };
}

async function limits() {
  const client = await connected({ requestedSessionTimeout: 3600000 });
  try {
    const session = await client.createSession();
    try {
      const stated = {};
      for (const [name, id] of [['MaxMonitoredItemsPerCall', 11714], ['MaxMonitoredItemsQueueSize', 31916],
        ['MinSupportedSampleRate', 2272]]) {
        stated[name] = await valueOf(session, `i=${id}`);
      }
      const first = await subscribe(session, 0);
      const created = [
        ...await createItems(session, first.subscriptionId, [...itemsOn(ADC, 1, { samplingInterval: 0, queueSize: 100 }), ...itemsOn(ADC, 499)]),
        ...await createItems(session, first.subscriptionId, itemsOn(ADC, 1)),
      ];
      const subscriptions = [first];
      for (let i = 1; i < 11; i++) subscriptions.push(await subscribe(session).catch((error) => ({ error: error.message })));
      const diagnostics = await diagnosticsOf(session, first.subscriptionId);
      const seen = {
        sessionTimeout: session.timeout,
        publishingInterval: first.revisedPublishingInterval,
        samplingInterval: created[0].revisedSamplingInterval,
        queueSize: created[0].revisedQueueSize,
        items: created.map((r) => r.statusCode.name).reduce((counts, name) => ({ ...counts, [name]: (counts[name] ?? 0) + 1 }), {}),
        subscriptions: subscriptions.map((s) => (s.error ? s.error.match(/Bad\w+/)?.[0] ?? s.error : 'Good')),
      };
      return { stated, seen, diagnostics, login: await loginOffers(client) };
    } finally {
      await session.close();
    }
  } finally {
    await client.disconnect();
  }
}

// One HMI client: a subscription at 100 ms with the ADC and the clock
// sampled at 50 ms; the values each item got in `ms`.
async function watch(ms) {
  return withSession(async (session) => {
    const subscription = ClientSubscription.create(session, {
      requestedPublishingInterval: 100, requestedLifetimeCount: 600, requestedMaxKeepAliveCount: 10,
      maxNotificationsPerPublish: 0, publishingEnabled: true, priority: 0,
    });
    await new Promise((resolve, reject) => {
      subscription.once('started', resolve);
      subscription.once('internal_error', reject);
    });
    const got = {};
    const revised = {};
    const items = [['adc', ADC], ['clock', CLOCK]].map(([name, nodeId]) => {
      got[name] = [];
      const item = ClientMonitoredItem.create(subscription, { nodeId, attributeId: AttributeIds.Value },
        { samplingInterval: 50, queueSize: 1, discardOldest: true }, TimestampsToReturn.Both);
      item.on('changed', (dataValue) => got[name].push(dataValue.statusCode.name));
      item.once('initialized', () => { revised[name] = { samplingInterval: item.monitoringParameters.samplingInterval, queueSize: item.monitoringParameters.queueSize }; });
      return item;
    });
    await sleep(ms);
    const result = {
      publishingInterval: subscription.publishingInterval,
      revised,
      changes: Object.fromEntries(Object.entries(got).map(([name, statuses]) => [name, { count: statuses.length, good: statuses.every((s) => s === 'Good') }])),
    };
    await Promise.all(items.map((item) => item.terminate()));
    await subscription.terminate();
    return result;
  });
}

async function hmi(ms) {
  return Promise.all([watch(ms), watch(ms)]);
}

const commands = { limits: () => limits(), hmi: (ms) => hmi(Number(ms)) };
const command = commands[process.argv[2]];
if (!command) {
  console.error(`no command ${process.argv[2]}; the commands: ${Object.keys(commands).join(', ')}`);
  process.exit(2);
}
console.log(`RESULT:${JSON.stringify(await command(...process.argv.slice(3)))}`);
process.exit(0);

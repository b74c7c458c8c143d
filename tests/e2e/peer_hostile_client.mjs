// Clients that attack the server at 127.0.0.1:4840, run inside a test's
// namespace: `node peer_hostile_client.mjs <attack> [<argument>...]`. Each
// attack runs beside a bystander (attack_clients.mjs), a client connected
// before it that reads the ADC value every 50 or 100 ms, and prints one line
// RESULT:<json>: what the attacker got, and the bystander's read times
// meanwhile (ms). `hold`
// has thirty clients fill their sockets again and again, and prints HOLDING
// once they are at it.
import net from 'node:net';
import { ADC, OBJECTS, bystander, nonReaders, sleep } from './attack_clients.mjs';
import { RawClient, browseRequest, readRequest, types, AttributeIds, NodeClass, ObjectIds, ReferenceTypeIds, TimestampsToReturn } from './raw_client.mjs';

const BUILD_INFO = `i=${ObjectIds.Server_ServerStatus_BuildInfo}`;
const statuses = (response) => ({
  service: response.responseHeader.serviceResult.name,
  results: (response.results ?? []).map((result) => (result.statusCode ?? result).name),
});

const attacks = {
  // Every node management service, one request of many refusals, and a
  // last refusal a second later.
  async manage() {
    const client = await RawClient.connect();
    const add = await client.request(new types.AddNodesRequest({
      nodesToAdd: [{
        parentNodeId: OBJECTS, referenceTypeId: `i=${ReferenceTypeIds.Organizes}`,
        requestedNewNodeId: 'ns=1;s=Injected', browseName: { namespaceIndex: 1, name: 'Injected' },
        nodeClass: NodeClass.Object, typeDefinition: `i=${ObjectIds.BaseObjectType}`,
        nodeAttributes: new types.ObjectAttributes({ displayName: { text: 'Injected by anonymous' }, specifiedAttributes: 64 }),
      }],
    }));
    const addReferences = await client.request(new types.AddReferencesRequest({
      referencesToAdd: [{
        sourceNodeId: OBJECTS, referenceTypeId: `i=${ReferenceTypeIds.Organizes}`, isForward: true,
        targetNodeId: BUILD_INFO, targetNodeClass: NodeClass.Variable,
      }],
    }));
    const deleteNodes = await client.request(new types.DeleteNodesRequest({
      nodesToDelete: [ADC, BUILD_INFO].map((nodeId) => ({ nodeId, deleteTargetReferences: true })),
    }));
    const deleteReferences = await client.request(new types.DeleteReferencesRequest({
      referencesToDelete: [{
        sourceNodeId: OBJECTS, referenceTypeId: `i=${ReferenceTypeIds.Organizes}`, isForward: true,
        targetNodeId: ADC, deleteBidirectional: true,
      }],
    }));
    const many = await client.request(new types.DeleteNodesRequest({
      nodesToDelete: Array(100).fill({ nodeId: ADC, deleteTargetReferences: true }),
    }));
    const tooMany = await client.request(new types.DeleteNodesRequest({
      nodesToDelete: Array(101).fill({ nodeId: ADC, deleteTargetReferences: true }),
    }));
    await sleep(1100);
    await client.request(new types.DeleteNodesRequest({ nodesToDelete: [{ nodeId: ADC, deleteTargetReferences: true }] }));
    client.close();
    return {
      addNodes: statuses(add), addReferences: statuses(addReferences), deleteNodes: statuses(deleteNodes),
      deleteReferences: statuses(deleteReferences), hundredDeletes: statuses(many), tooManyDeletes: statuses(tooMany),
    };
  },

  // `count` clients that never read, and come back when cut, for `seconds`,
  // beside a bystander reading every 100 ms.
  async 'non-readers'(count = '1', seconds = '5') {
    const watch = await bystander({ intervalMs: 100 });
    const connections = await nonReaders(Number(count), Date.now() + Number(seconds) * 1000);
    return { connections, bystander: await watch.stop() };
  },

  // Reads at 100 kB/s: every reply arrives in full.
  async 'slow-reader'() {
    const watch = await bystander();
    const reader = await RawClient.connect();
    // 1.1 MB, four times what the sockets between it and the server hold.
    const requests = 5;
    const began = Date.now();
    reader.readAtRate(100000);
    const replies = await Promise.allSettled(
      Array.from({ length: requests }, () => reader.request(browseRequest(Array(1000).fill(OBJECTS)))));
    const seen = await watch.stop();
    reader.close();
    return {
      requests, answered: replies.filter((r) => r.status === 'fulfilled' && r.value.results?.length === 1000).length,
      bytes: reader.receivedBytes, seconds: (Date.now() - began) / 1000, bystander: seen,
    };
  },

  // Asks for `megabytes` of replies at once, then reads them at `rate` bytes
  // a second for `seconds`: far more than the sockets between it and the
  // server hold.
  async 'slow-reader-ahead'(megabytes = '15', rate = '300000', seconds = '5') {
    const watch = await bystander({ intervalMs: 100 });
    const reader = await RawClient.connect();
    const began = Date.now();
    reader.readAtRate(Number(rate));
    // Each reply is about 400 kB.
    const requests = Math.ceil((Number(megabytes) * 1e6) / 400e3);
    let answered = 0;
    for (let i = 0; i < requests; i++) reader.request(browseRequest(Array(1000).fill(OBJECTS))).then(() => answered++, () => {});
    const cut = await Promise.race([reader.closed.then(() => true), sleep(Number(seconds) * 1000).then(() => false)]);
    const result = { requests, answered, cut, bytes: reader.receivedBytes, seconds: (Date.now() - began) / 1000 };
    reader.close();
    return { ...result, bystander: await watch.stop() };
  },

  // For 3 s, rounds of three channels without a session, each sending
  // chunks of one message that never ends, up to 300 MB each.
  async 'chunk-flood'() {
    const watch = await bystander();
    const until = Date.now() + 3000;
    let rounds = 0;
    let leftOpen = 0;
    while (Date.now() < until) {
      const flooders = await Promise.all([1, 2, 3].map(() => RawClient.connect({ session: false })));
      await Promise.all(flooders.map((f) => f.sendEndlessChunks(300e6)));
      const closed = await Promise.all(flooders.map((f) => Promise.race([f.closed.then(() => true), sleep(5000)])));
      leftOpen += closed.filter((c) => c !== true).length;
      flooders.forEach((f) => f.close());
      rounds++;
    }
    return { rounds, leftOpen, bystander: await watch.stop() };
  },

  // For 3 s, Browse requests of 100,000 nodes (1.9 MB each), one after
  // another; then one of 300,000 (5.7 MB, beyond the message limit).
  async 'huge-browse'() {
    const watch = await bystander();
    const client = await RawClient.connect();
    const until = Date.now() + 3000;
    const hundredThousand = new Set();
    let slowestAnswerMs = 0;
    while (Date.now() < until) {
      const began = Date.now();
      hundredThousand.add(statuses(await client.request(browseRequest(Array(100000).fill(OBJECTS)))).service);
      slowestAnswerMs = Math.max(slowestAnswerMs, Date.now() - began);
    }
    let threeHundredThousand;
    try {
      threeHundredThousand = statuses(await client.request(browseRequest(Array(300000).fill(OBJECTS)))).service;
    } catch (error) {
      threeHundredThousand = client.error ? `ERR ${client.error.status}` : error.message;
    }
    client.close();
    return { hundredThousand: [...hundredThousand], slowestAnswerMs, threeHundredThousand, bystander: await watch.stop() };
  },

  // What the server withstood before its limits, all at once: 150 HELs
  // sent a byte a second, 200 channels opened and left without a session,
  // 300 connections that send nothing; then a Read of 100,000 attributes,
  // and 20,000 monitored items in calls of 1,000.
  async held() {
    const watch = await bystander();
    const sockets = [];
    const connect = () => new Promise((resolve) => {
      const socket = net.connect(4840, '127.0.0.1', () => resolve(socket));
      socket.on('error', () => resolve(socket));
      sockets.push(socket);
    });
    const hello = Buffer.from('HELF');
    const slow = await Promise.all(Array.from({ length: 150 }, connect));
    let at = 0;
    const drip = setInterval(() => {
      for (const socket of slow) if (!socket.destroyed) socket.write(hello.subarray(at % 4, at % 4 + 1));
      at++;
    }, 1000);
    const halfOpen = (await Promise.allSettled(Array.from({ length: 200 }, () => RawClient.connect({ session: false }))))
      .filter((r) => r.status === 'fulfilled').map((r) => r.value);
    await Promise.all(Array.from({ length: 300 }, connect));
    await sleep(3000);
    const client = await RawClient.connect();
    // Numeric ids, so that the request fits in a message (1.8 MB).
    const read = statuses(await client.request(readRequest(Array(100000).fill(OBJECTS)))).service;
    const subscription = await client.request(new types.CreateSubscriptionRequest({
      requestedPublishingInterval: 1000, requestedLifetimeCount: 1000, requestedMaxKeepAliveCount: 10, publishingEnabled: true,
    }));
    let monitored = 0;
    for (let call = 0; call < 20; call++) {
      const created = await client.request(new types.CreateMonitoredItemsRequest({
        subscriptionId: subscription.subscriptionId, timestampsToReturn: TimestampsToReturn.Neither,
        itemsToCreate: Array.from({ length: 1000 }, (_, i) => ({
          itemToMonitor: { nodeId: ADC, attributeId: AttributeIds.Value }, monitoringMode: types.MonitoringMode.Reporting,
          requestedParameters: { clientHandle: call * 1000 + i, samplingInterval: 1000, queueSize: 1, discardOldest: true },
        })),
      }));
      monitored += created.results.filter((r) => r.statusCode.name === 'Good').length;
    }
    clearInterval(drip);
    client.close();
    halfOpen.forEach((c) => c.close());
    sockets.forEach((s) => s.destroy());
    return { halfOpen: halfOpen.length, read, monitored, bystander: await watch.stop() };
  },

  // For `seconds`, sessions opened and closed one after another, and
  // `refusing` sessions beside them each asking for DeleteNodes again and
  // again; CHURNING once the first session has closed. A server that goes
  // away ends it early.
  async churn(seconds = '5', refusing = '0') {
    const watch = await bystander();
    const until = Date.now() + Number(seconds) * 1000;
    let sessions = 0;
    let refusals = 0;
    const churning = (async () => {
      while (Date.now() < until) {
        const client = await RawClient.connect();
        await client.request(new types.CloseSessionRequest({ deleteSubscriptions: true }));
        client.close();
        if (++sessions === 1) console.log('CHURNING');
      }
    })();
    const refusing_ = Array.from({ length: Number(refusing) }, async () => {
      const client = await RawClient.connect();
      while (Date.now() < until) {
        await client.request(new types.DeleteNodesRequest({ nodesToDelete: [{ nodeId: ADC, deleteTargetReferences: true }] }));
        refusals++;
      }
      client.close();
    });
    await Promise.allSettled([churning, ...refusing_]);
    return { sessions, refusals, bystander: await watch.stop() };
  },

  // Thirty clients that never read and come back when cut; HOLDING once
  // they have been at it for 3 s.
  async hold() {
    nonReaders(30, Infinity);
    await sleep(3000);
    console.log('HOLDING');
    await sleep(600000);
  },
};

// What a client holds: sessions and subscriptions.

// Sessions left behind: a client activates `count` sessions, one connection
// at a time, asking an hour's timeout, and drops each socket without
// CloseSession. First, a session whose socket dropped is taken up again on
// a new channel; last, a new client asks for a session and reads.
async function abandonSessions(count) {
  const watch = await bystander();
  const returning = await RawClient.connect({ sessionTimeoutMs: 3600000 });
  const revisedSessionTimeout = returning.created.revisedSessionTimeout;
  const token = returning.authenticationToken;
  returning.close();
  await returning.closed;
  const back = await RawClient.connect({ session: false });
  const reactivated = statuses(await back.activate(token, returning.anonymousPolicyId)).service;
  const readBack = (await back.request(readRequest([ADC]))).results[0].statusCode.name;
  back.close();
  const refused = new Set();
  for (let i = 0; i < count; i++) {
    try {
      const client = await RawClient.connect({ sessionTimeoutMs: 3600000 });
      client.close();
      await client.closed;
    } catch (error) {
      refused.add(error.message);
    }
  }
  const began = Date.now();
  let newcomer;
  try {
    const client = await RawClient.connect({ sessionTimeoutMs: 3600000 });
    const read = (await client.request(readRequest([ADC]))).results[0].statusCode.name;
    newcomer = { created: client.created.responseHeader.serviceResult.name, read, ms: Date.now() - began };
    client.close();
  } catch (error) {
    newcomer = { error: error.message, ms: Date.now() - began };
  }
  return { revisedSessionTimeout, reactivated, readBack, refusedWhileAbandoning: [...refused], newcomer, bystander: await watch.stop() };
}

// One session: `subscriptions` subscriptions of `items` monitored items on
// the ADC each (sampling interval 0, queue 100), and publish requests that
// never acknowledge a notification, kept `publishes` at a time. Prints
// FLOODING and, after `forMs`, RESULT, and floods on until it is ended.
async function subscriptionFlood({ subscriptions, items, publishes, forMs }) {
  const watch = await bystander();
  const client = await RawClient.connect();
  const counts = {};
  const count = (name) => { counts[name] = (counts[name] ?? 0) + 1; };
  const revised = {};
  let monitored = 0;
  for (let s = 0; s < subscriptions; s++) {
    const created = await client.request(new types.CreateSubscriptionRequest({
      requestedPublishingInterval: 0, requestedLifetimeCount: 100000, requestedMaxKeepAliveCount: 100,
      maxNotificationsPerPublish: 0, publishingEnabled: true,
    }));
    count(`subscription ${created.responseHeader.serviceResult.name}`);
    if (created.responseHeader.serviceResult.name !== 'Good') continue;
    revised.publishingInterval = created.revisedPublishingInterval;
    for (let at = 0; at < items; at += 1000) {
      const answer = await client.request(new types.CreateMonitoredItemsRequest({
        subscriptionId: created.subscriptionId, timestampsToReturn: TimestampsToReturn.Both,
        itemsToCreate: Array.from({ length: Math.min(1000, items - at) }, (_, i) => ({
          itemToMonitor: { nodeId: ADC, attributeId: AttributeIds.Value }, monitoringMode: types.MonitoringMode.Reporting,
          requestedParameters: { clientHandle: s * items + at + i, samplingInterval: 0, queueSize: 100, discardOldest: true },
        })),
      }));
      for (const result of answer.results ?? []) {
        count(`item ${result.statusCode.name}`);
        if (result.statusCode.name !== 'Good') continue;
        monitored++;
        revised.samplingInterval = result.revisedSamplingInterval;
        revised.queueSize = result.revisedQueueSize;
      }
      if (answer.responseHeader.serviceResult.name !== 'Good') count(`items call ${answer.responseHeader.serviceResult.name}`);
    }
  }
  let notifications = 0;
  const publish = () => client.request(new types.PublishRequest({ subscriptionAcknowledgements: [] })).then((response) => {
    count(`publish ${response.responseHeader.serviceResult.name}`);
    for (const data of response.notificationMessage?.notificationData ?? []) notifications += data.monitoredItems?.length ?? 0;
    publish();
  }, () => {});
  for (let i = 0; i < publishes; i++) publish();
  console.log('FLOODING');
  await sleep(forMs);
  return { monitored, revised, counts, notifications, bystander: await watch.stop(), ongoing: true };
}

// Eight refusals in one request, and CloseSession at once: the log names
// five, and the session's close the three passed over.
async function refuseAndClose() {
  const client = await RawClient.connect();
  const refused = statuses(await client.request(new types.DeleteNodesRequest({
    nodesToDelete: Array(8).fill({ nodeId: ADC, deleteTargetReferences: true }),
  })));
  const closed = (await client.request(new types.CloseSessionRequest({ deleteSubscriptions: true }))).responseHeader.serviceResult.name;
  client.close();
  return { refused, closed };
}

attacks['abandon-sessions'] = () => abandonSessions(100);
attacks['refuse-and-close'] = refuseAndClose;
attacks['subscription-flood'] = () => subscriptionFlood({ subscriptions: 50, items: 2000, publishes: 10, forMs: 2500 });

const attack = attacks[process.argv[2]];
if (!attack) {
  console.error(`no attack ${process.argv[2]}; the attacks: ${Object.keys(attacks).join(', ')}`);
  process.exit(2);
}
const result = await attack(...process.argv.slice(3));
console.log(`RESULT:${JSON.stringify(result)}`);
// An attack that goes on (the flood) is ended by the test.
if (!result.ongoing) process.exit(0);

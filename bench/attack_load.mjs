// One attack on the server at 127.0.0.1:4840 beside a bystander that reads
// the ADC value every 100 ms and reconnects when cut, for the benchmark's
// attack figures (run in the server's namespace):
//   node attack_load.mjs SECONDS non-readers COUNT
//       COUNT clients that never read, each sending Browse requests and
//       coming back when cut (tests/e2e/attack_clients.mjs)
//   node attack_load.mjs SECONDS paced-reader RATE AHEAD_BYTES [REFILL]
//       one client reading at RATE bytes a second with AHEAD_BYTES of Browse
//       replies asked at once; REFILL (1) asks for another each time one
//       is answered, so that as much is always asked ahead; cut: when the
//       server closed it (seen in CLOSE-WAIT within 0.2 s), and what it had
//       read by then
// After SECONDS it prints RESULT:<json> (the bystander's reads, what the
// attack got) and attacks on until killed, so that the server's stop can be
// timed while it runs.
import { OBJECTS, bystander, closedByServer, nonReaders, sleep } from '../tests/e2e/attack_clients.mjs';
import { RawClient, browseRequest } from '../tests/e2e/raw_client.mjs';

// A Browse reply of 1,000 nodes of the Objects folder, measured once.
async function browseReplyBytes() {
  const client = await RawClient.connect();
  const before = client.receivedBytes;
  await client.request(browseRequest(Array(1000).fill(OBJECTS)));
  const bytes = client.receivedBytes - before;
  client.close();
  return bytes;
}

function pacedReader(rate, aheadBytes, refill) {
  const state = { replyBytes: 0, requests: 0, answered: 0, bytes: 0, cut: false, cutAfterS: null };
  const run = (async () => {
    state.replyBytes = await browseReplyBytes();
    const reader = await RawClient.connect();
    const began = Date.now();
    const cut = () => {
      if (state.cut) return;
      state.cut = true;
      state.cutAfterS = (Date.now() - began) / 1000;
      state.bytesAtCut = reader.receivedBytes;
    };
    reader.closed.then(cut);
    const port = reader.socket.localPort;
    const watch = setInterval(() => {
      if (closedByServer(port)) cut();
      if (state.cut) clearInterval(watch);
    }, 200);
    reader.socket.on('data', () => { state.bytes = reader.receivedBytes; });
    reader.readAtRate(rate);
    const request = browseRequest(Array(1000).fill(OBJECTS));
    const ask = () => {
      state.requests++;
      reader.request(request).then(() => {
        state.answered++;
        if (refill && !state.cut) ask();
      }, () => {});
    };
    for (let i = 0; i < Math.max(1, Math.round(aheadBytes / state.replyBytes)); i++) ask();
  })();
  return { state, run };
}

const [seconds, attack, ...args] = process.argv.slice(2);
const watch = await bystander({ intervalMs: 100, reconnect: true });
let report;
if (attack === 'non-readers') {
  const tally = {};
  const began = Date.now();
  nonReaders(Number(args[0]), Infinity, tally);
  // Once the server takes no new session, the attackers do not come back.
  report = () => ({ connections: tally.connections, refused: tally.refused, lastConnectionS: (tally.lastAt - began) / 1000 });
} else if (attack === 'paced-reader') {
  const { state } = pacedReader(Number(args[0]), Number(args[1]), args[2] === '1');
  report = () => ({ ...state });
} else {
  console.error(`no attack ${attack}`);
  process.exit(2);
}
await sleep(Number(seconds) * 1000);
const attacked = report();
console.log(`RESULT:${JSON.stringify({ ...attacked, bystander: await watch.stop() })}`);
// The attack goes on until this process is killed.
await new Promise(() => {});

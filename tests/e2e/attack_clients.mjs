// The clients that the attacks and the benchmark's attack figures share,
// against the server at 127.0.0.1:4840: a bystander that reads the ADC value
// all the while, in a process of its own, and clients that send Browse
// requests without reading their replies (peer_hostile_client.mjs,
// bench/attack_load.mjs).
import { fork, spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { RawClient, browseRequest, readRequest, ObjectIds } from './raw_client.mjs';

export const ADC = 'ns=1;s=ADC_Channel_0';
export const OBJECTS = `i=${ObjectIds.ObjectsFolder}`;
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const THIS_FILE = fileURLToPath(import.meta.url);

// Reads the ADC value every `intervalMs`, one read at a time, until
// stopped. Without `reconnect`, a read that takes longer than `timeoutMs`
// counts as that long and ends the reading, as does a cut; with it, a cut
// or a read past `timeoutMs` is followed by a new connection and the read
// again, its wait counted from the first try, and a read still waiting when
// stopped counts as long as it has waited. `share` is how many of the reads
// due it did. A process of its own,
// so that the attackers' work does not delay it on this side.
export async function bystander({ timeoutMs = 15000, intervalMs = 50, reconnect = false } = {}) {
  const child = fork(THIS_FILE, ['bystander-process', JSON.stringify({ timeoutMs, intervalMs, reconnect })]);
  const message = () => new Promise((resolve, reject) => {
    child.once('message', resolve);
    child.once('exit', (code) => reject(new Error(`the bystander ended (${code})`)));
  });
  await message();
  return {
    async stop() {
      const seen = message();
      child.send('stop');
      return seen;
    },
  };
}

async function readAllTheWhile({ timeoutMs, intervalMs, reconnect }) {
  let reading = true;
  let stopped;
  const stopping = new Promise((resolve) => { stopped = resolve; });
  process.on('message', () => {
    reading = false;
    stopped(null);
  });
  let client = await RawClient.connect();
  process.send('reading');
  const times = [];
  let reconnects = 0;
  let timeouts = 0;
  let unanswered = null;
  const began = Date.now();
  let nextRead = began;
  // One read until answered: on the connection there is, or on new ones.
  const readOnce = async () => {
    const start = Date.now();
    for (;;) {
      if (!client) {
        client = await Promise.race([RawClient.connect().catch(() => null), stopping]);
        if (!client) {
          if (!reading) return { ms: Date.now() - start, stopped: true };
          await Promise.race([sleep(100), stopping]);
          continue;
        }
        reconnects++;
      }
      const attempt = client.request(readRequest([ADC])).then((r) => r, () => 'cut');
      const left = Math.max(timeoutMs - (Date.now() - start), 1);
      const answer = await Promise.race([attempt, sleep(left).then(() => 'late'), stopping]);
      if (answer === null) return { ms: Date.now() - start, stopped: true };
      if (answer === 'late') timeouts++;
      if (answer !== 'cut' && answer !== 'late') return { ms: Date.now() - start, good: answer.results[0].statusCode.name === 'Good' };
      if (!reconnect) return { ms: answer === 'late' ? timeoutMs : Date.now() - start, good: false };
      client.close();
      client = null;
    }
  };
  while (reading) {
    const read = await readOnce();
    if (read.stopped) {
      unanswered = read.ms;
      break;
    }
    times.push(read.ms);
    if (!read.good && !reconnect) break;
    // A read is due every `intervalMs` from the start; one that a long read
    // passed by is not made up.
    nextRead += intervalMs;
    const now = Date.now();
    if (nextRead < now) nextRead += Math.ceil((now - nextRead) / intervalMs) * intervalMs;
    await Promise.race([sleep(nextRead - now), stopping]);
  }
  await stopping;
  client?.close();
  const sorted = [...times].sort((a, b) => a - b);
  const possible = (Date.now() - began) / intervalMs;
  process.send({
    reads: times.length, medianMs: sorted[Math.floor(sorted.length / 2)] ?? null,
    worstMs: Math.max(sorted.at(-1) ?? 0, unanswered ?? 0) || (sorted.length ? 0 : null),
    share: Math.min(1, Math.round((100 * times.length) / possible) / 100),
    ...(reconnect ? { reconnects, timeouts, unansweredMs: unanswered } : {}),
  });
  process.disconnect();
}

// Browse requests whose replies are large (1,000 nodes of the Objects
// folder, both directions, every field), sent without reading a reply;
// resolves once `count` have gone out or the connection has closed.
export function browseWithoutReading(client, count) {
  client.pauseReading();
  const sent = [];
  const request = browseRequest(Array(1000).fill(OBJECTS));
  for (let i = 0; i < count; i++) {
    const { answered, written } = client.sendAgain(request);
    answered.catch(() => {});
    sent.push(written);
  }
  return Promise.race([Promise.all(sent), client.closed]);
}

// `count` clients that never read, each sending Browse requests until the
// server cuts it and then coming back, until `until`; how many connections
// they made in all, counted in `tally` as they go: `connections` made,
// `refused` (no connection or no session), `lastAt` (the last made, ms).
export async function nonReaders(count, until, tally = {}) {
  Object.assign(tally, { connections: 0, refused: 0, lastAt: null });
  await Promise.all(Array.from({ length: count }, async () => {
    while (Date.now() < until) {
      const attacker = await RawClient.connect().catch(() => null);
      if (!attacker) {
        tally.refused++;
        await sleep(50);
        continue;
      }
      tally.connections++;
      tally.lastAt = Date.now();
      const left = until - Date.now();
      const over = Number.isFinite(left) ? sleep(left) : new Promise(() => {});
      // Unread, the server's close shows only when a write fails.
      const cut = browseWithoutReading(attacker, 200).then(async () => {
        let open = true;
        attacker.closed.then(() => { open = false; });
        const read = readRequest([ADC]);
        while (open) {
          attacker.sendAgain(read).answered.catch(() => {});
          await sleep(100);
        }
      });
      await Promise.race([cut, over]);
      attacker.close();
    }
  }));
  return tally.connections;
}

// Whether the server has closed the connection from local port `port`: a
// slow reader sees the close only once it has read what its own receive
// buffer holds (megabytes on loopback); its socket is in CLOSE-WAIT at once.
export function closedByServer(port) {
  const seen = spawnSync('ss', ['-tnH', 'state', 'close-wait', 'sport', '=', `:${port}`], { encoding: 'utf8' });
  return seen.stdout.trim() !== '';
}

if (process.argv[1] === THIS_FILE && process.argv[2] === 'bystander-process') {
  await readAllTheWhile(JSON.parse(process.argv[3]));
  process.exit(0);
}

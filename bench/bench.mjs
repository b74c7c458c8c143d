// The benchmark suite. Every server runs in a network namespace of its own;
// a client reaches it either on loopback (inside the server's namespace) or
// from a second namespace whose only way to the server is bench/delay_proxy,
// which adds a fixed one-way latency. Every comparison alternates its
// variants (A B C A B C ...) in one run and reports medians with min-max,
// since these machines are shared and noisy.
//   node bench/bench.mjs --build DIR --out DIR [--smoke] [--note TEXT] [--landed BIN] [--client BIN]
//                        [--only SECTION,...] [--windows EXE] [--windows-landed EXE]
// --landed names another build of opcua-demo (e.g. the walk as it was) that
// runs side by side with this build's where the goals are measured; --client
// measures another opcua-demo than the build's own as ours. --only runs the
// sections named (see `sections` below); attackRows, the attacks of the
// server's robustness goals at their full length, runs only when named, and
// with --windows (and --windows-landed) the Windows build under Wine too.
//   node bench/bench.mjs --out DIR --report-only [--note TEXT]
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { parseArgs } from 'node:util';

const { values: options } = parseArgs({
  options: {
    build: { type: 'string' }, out: { type: 'string' }, smoke: { type: 'boolean', default: false },
    'report-only': { type: 'boolean', default: false },
    note: { type: 'string', default: '' }, // shown in the plot's title and above the table
    landed: { type: 'string' },
    client: { type: 'string' }, // the opcua-demo measured as ours, when not the build's own
    only: { type: 'string' }, // a comma-separated list of the sections to run, e.g. instructions
    windows: { type: 'string' }, // opcua-demo.exe, run under Wine in attackRows
    rows: { type: 'string' }, // attackRows: only the attacks whose label has this text
    'windows-landed': { type: 'string' },
  },
});
const build = resolve(options.build ?? 'build-bench');
const out = resolve(options.out ?? 'bench/results');
// --report-only: the table and the plot again from OUT/results.json.
const earlier = options['report-only'] ? JSON.parse(readFileSync(join(out, 'results.json'), 'utf8')) : null;
const smoke = earlier ? earlier.smoke : options.smoke;
mkdirSync(out, { recursive: true });
const HERE = new URL('.', import.meta.url).pathname;

const BIN = options.client ? resolve(options.client) : join(build, 'bin/opcua-demo');
const FIXTURE = join(build, 'tests/fixture_server');
const FLOOR = join(build, 'bench/floor_client');
const LOAD = join(build, 'bench/read_load');
const PROXY = join(build, 'bench/delay_proxy');
const PROBE = join(build, 'bench/rtt_probe');
const TIMED = join(build, 'bench/timed_run');
const PEER_WALK = join(HERE, 'peer_walk.mjs');
const PEER_SERVER = join(HERE, '../tests/e2e/peer_server.mjs');
const ATTACKER = join(HERE, '../tests/e2e/peer_hostile_client.mjs');
const ATTACK_LOAD = join(HERE, 'attack_load.mjs');
const PEER_ATTACKED = join(HERE, 'peer_attacked_server.mjs');
const FAULT_SERVER = join(HERE, '../tests/support/browse_fault_server.mjs');
const CRAWLER = join(HERE, 'crawler_walk.mjs');
const LANDED = options.landed ? resolve(options.landed) : null;
const landed = LANDED ? ['landed'] : [];

// Walk scenarios: `grid F V` serves F folders of V variables below Objects;
// each size is walked on loopback and behind the listed one-way latencies.
const GRIDS = smoke
  ? [{ folders: 1, variables: 100, latencies: [0, 1, 5] }, { folders: 10, variables: 100, latencies: [0, 5] }]
  : [
    { folders: 1, variables: 1000, latencies: [0, 1, 5] },
    { folders: 2, variables: 1000, latencies: [0, 1] },
    { folders: 10, variables: 1000, latencies: [0, 1, 5] },
    { folders: 100, variables: 1000, latencies: [0, 1, 5] },
  ];
// The scenarios of the goals, as points of that grid: variables, latency.
const GOALS = smoke
  ? { b: [100, 1], c: [1000, 0], d: [1000, 5] }
  : { b: [2000, 1], c: [100000, 0], d: [100000, 5] };
const sizes = {
  runs: smoke ? 3 : 11, // client end to end against our server
  walkRuns: smoke ? 3 : 5, // loopback up to 10,000 variables, and the goal at 1 ms
  slowWalkRuns: 3, // 100,000 variables, and behind latency
  deepLevels: smoke ? 1000 : 10000,
  // Ours is stopped after this long (and not run again on that path): the
  // sequential walk needs about 17 minutes for 100,000 variables at 5 ms.
  oursCapSeconds: smoke ? 5 : 60,
  // The floor walks at most this long behind latency; beyond it, it stops
  // after the browses that fit and its time is extrapolated.
  floorBudgetMs: smoke ? 1500 : 12000,
  probeRoundTrips: smoke ? 50 : 400,
  throughputRuns: smoke ? 1 : 3,
  singleReads: smoke ? 500 : 20000,
  batchReads: smoke ? 5000 : 200000,
  memoryReads: smoke ? 10000 : 100000,
  sessions: smoke ? 5 : 50,
  roundTripRuns: smoke ? 3 : 7, // each client on loopback and behind 5 ms, for its effective round trips
  crawlerRuns: 3, // the crawler itself once: minutes and gigabytes on 100,000 variables
  attackRuns: smoke ? 1 : 3, // each attack on a fresh server, each server variant
  nonReaderCounts: smoke ? [1, 3] : [1, 3, 10, 30, 90], // the plot's clients that never read
  nonReaderSeconds: smoke ? 2 : 10,
  pagedReferences: smoke ? [200, 2000] : [2000, 20000], // one reference per page, the node's two sizes
};
// The grid of the instruction counts: folders x variables.
const COUNTED = smoke ? [10, 100] : [100, 1000];
// The tree of the round-trip goal: folders x objects x variables.
const TREE = smoke ? [5, 5, 5] : [20, 20, 5];
// The space that node-opcua's crawler walks beside ours: folders x variables.
const CRAWLED = smoke ? [1, 100] : [100, 1000];
const began = Date.now();

// ---------------------------------------------------------------------------
// Processes and namespaces. Every process started here is killed when this
// one ends, also when it is killed itself (setpriv --pdeathsig).

const live = new Set();
const track = (child) => {
  live.add(child);
  child.once('exit', () => live.delete(child));
  return child;
};
process.once('exit', () => live.forEach((child) => child.kill('SIGKILL')));
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.once(signal, () => process.exit(130));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ORPHAN_GUARD = ['setpriv', '--pdeathsig', 'KILL'];

class Namespace {
  static async create() {
    const holder = track(spawn('unshare', ['-n', ...ORPHAN_GUARD, 'sh', '-c', 'ip link set lo up && echo up && exec sleep infinity'],
      { stdio: ['ignore', 'pipe', 'inherit'] }));
    await new Promise((ok, fail) => {
      holder.stdout.once('data', ok);
      holder.once('exit', (code) => fail(new Error(`unshare failed (${code}); the benchmarks need root`)));
    });
    return new Namespace(holder);
  }
  constructor(holder) {
    this.holder = holder;
    this.path = `/proc/${holder.pid}/ns/net`;
  }
  command(file, args) {
    return ['nsenter', ['-t', String(this.holder.pid), '-n', '--', ...ORPHAN_GUARD, file, ...args]];
  }
  spawn(file, args, stdio = 'ignore') {
    const [command, commandArgs] = this.command(file, args);
    const child = track(spawn(command, commandArgs, { stdio }));
    child.exited = new Promise((r) => child.once('exit', r));
    return child;
  }
  runSync(file, args, timeoutMs) {
    const [command, commandArgs] = this.command(file, args);
    return spawnSync(command, commandArgs, { encoding: 'utf8', timeout: timeoutMs, killSignal: 'SIGKILL', maxBuffer: 1 << 26 });
  }
  waitForListener(timeoutMs = 60000) {
    const probe = `for i in $(seq ${Math.ceil(timeoutMs / 20)}); do (exec 3<>/dev/tcp/127.0.0.1/4840) 2>/dev/null && exit 0; sleep 0.02; done; exit 1`;
    if (this.runSync('bash', ['-c', probe], timeoutMs + 5000).status !== 0) throw new Error('nothing listens on 127.0.0.1:4840');
  }
  close() {
    this.holder.kill('SIGKILL');
  }
}

async function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.kill('SIGINT');
  const timer = setTimeout(() => child.kill('SIGKILL'), 10000);
  await child.exited;
  clearTimeout(timer);
}

// A way from a client to the server in `serverNs`: loopback inside it, or a
// namespace of its own whose 127.0.0.1:4840 is the delay proxy.
class NetworkPath {
  static loopback(serverNs) {
    return new NetworkPath(serverNs, 0, null, null);
  }
  static async behind(serverNs, oneWayMs) {
    const ns = await Namespace.create();
    const statsDir = mkdtempSync(join(tmpdir(), 'opcua-bench-'));
    const statsFile = join(statsDir, 'proxy.jsonl');
    const proxy = ns.spawn(PROXY, ['--listen', '4840', '--connect', '4840', '--one-way-ms', String(oneWayMs),
      '--upstream-netns', serverNs.path, '--stats', statsFile], ['ignore', 'ignore', 'inherit']);
    const path = new NetworkPath(ns, oneWayMs, proxy, statsFile);
    path.statsDir = statsDir;
    try {
      ns.waitForListener(10000);
    } catch (error) {
      await path.close();
      throw error;
    }
    await sleep(50 + 4 * oneWayMs);
    path.takeConnections(); // the probe's connection
    return path;
  }
  constructor(ns, latency, proxy, statsFile) {
    Object.assign(this, { ns, latency, proxy, statsFile, seen: 0 });
  }
  get name() {
    return this.latency ? `${this.latency} ms` : 'loopback';
  }
  // The proxy's records of the connections closed since the last call.
  takeConnections() {
    const lines = existsSync(this.statsFile) ? readFileSync(this.statsFile, 'utf8').split('\n').filter(Boolean) : [];
    const fresh = lines.slice(this.seen).map((line) => JSON.parse(line));
    this.seen = lines.length;
    return fresh;
  }
  async close() {
    if (!this.proxy) return;
    await stop(this.proxy);
    this.ns.close();
    rmSync(this.statsDir, { recursive: true, force: true });
  }
}

async function withServer(file, args, work) {
  const ns = await Namespace.create();
  const server = ns.spawn(file, args);
  const paths = [];
  try {
    ns.waitForListener(60000);
    const loopback = NetworkPath.loopback(ns);
    const behind = async (ms) => {
      if (!ms) return loopback;
      const path = await NetworkPath.behind(ns, ms);
      paths.push(path);
      return path;
    };
    return await work({ ns, pid: server.pid, behind });
  } finally {
    for (const path of paths) await path.close();
    await stop(server);
    ns.close();
  }
}

// ---------------------------------------------------------------------------
// Measurements.

const rows = earlier?.rows ?? []; // scenario, variant, nodes, latency, run, metric, value
const record = (scenario, variant, nodes, latency, run, metric, value) =>
  rows.push({ scenario, variant, nodes, latency, run, metric, value });
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const summary = (xs) => (xs.length ? { median: median(xs), min: Math.min(...xs), max: Math.max(...xs), n: xs.length } : null);
const values = (filter) => rows.filter((r) => Object.entries(filter).every(([k, v]) => r[k] === v)).map((r) => r.value);

const VARIANTS = {
  ours: () => [BIN, ['-client']],
  landed: () => [LANDED, ['-client']],
  crawler: () => [process.execPath, [CRAWLER]],
  floor: (limit) => [FLOOR, limit ? [String(limit)] : []],
  'node-opcua': () => [process.execPath, [PEER_WALK]],
};

// Runs one variant to its end through `path`, output discarded; returns
// what timed_run measured and what the program reported on standard error.
async function runVariant(path, variant, { timeoutSeconds, limit = 0, count = false }) {
  const [file, args] = VARIANTS[variant](limit);
  const runner = [...(count ? [] : ['--discard']), String(timeoutSeconds), file, ...args];
  const result = path.ns.runSync(TIMED, runner, (timeoutSeconds + 30) * 1000);
  const measured = JSON.parse(result.stdout?.trim().split('\n').at(-1) || 'null');
  if (!measured) throw new Error(`${variant}: timed_run failed: ${result.stderr}`);
  if (!measured.timed_out && measured.exit !== 0) throw new Error(`${variant} through ${path.name} failed: ${result.stderr}`);
  const report = result.stderr.split('\n').map((line) => line.replace(/^RESULT:/, '')).filter((line) => line.startsWith('{')).at(-1);
  const answer = { ...measured, report: report ? JSON.parse(report) : null };
  if (path.proxy) {
    await sleep(50 + 4 * path.latency);
    const connections = path.takeConnections().filter((c) => c.up_bytes > 0);
    const messages = connections.reduce((sum, c) => sum + (c.up_chunks.MSG ?? 0), 0);
    const browses = answer.report?.browses ?? 1;
    if (!measured.timed_out && (connections.length === 0 || messages < browses)) {
      throw new Error(`${variant} did not talk through the proxy: ${JSON.stringify(connections)}`);
    }
    answer.proxy = { connections: connections.length, messages };
  }
  return answer;
}

// The floor's time for the whole walk from a run that stopped early: its
// process and phases as measured, the walk at the measured time per browse.
const extrapolate = (run, browses) =>
  run.ms - run.report.walk_ms + (run.report.walk_ms / run.report.browses) * browses;

// Alternates the variants over `runs` rounds on one path. `limits` caps a
// variant's runs; ours is run no more once it hits its cap.
async function compare(scenario, nodes, path, variants, runs, { limits = {}, fullBrowses = 0 } = {}) {
  const timedOut = new Set();
  for (let run = 0; run < runs; run++) {
    for (const variant of variants) {
      if (run >= (limits[variant] ?? runs) || timedOut.has(variant)) continue;
      const put = (metric, value) => record(scenario, variant, nodes, path.latency, run, metric, value);
      const putProxy = (r) => {
        if (!r.proxy) return;
        put('proxy_connections', r.proxy.connections);
        put('proxy_messages_up', r.proxy.messages);
      };
      if (variant === 'ours' || variant === 'landed') {
        const r = await runVariant(path, variant, { timeoutSeconds: sizes.oursCapSeconds });
        if (r.timed_out) {
          timedOut.add(variant);
          put('timed_out_s', sizes.oursCapSeconds);
          continue;
        }
        put('ms', r.ms);
        put('peak_kib', r.maxrss_kib);
        putProxy(r);
      } else if (variant === 'floor') {
        // Behind latency, a walk longer than the budget stops early.
        const perBrowse = 2 * path.latency + 0.1;
        const limit = path.latency && fullBrowses * perBrowse > sizes.floorBudgetMs
          ? Math.floor(sizes.floorBudgetMs / perBrowse) : 0;
        const r = await runVariant(path, 'floor', { timeoutSeconds: 600, limit });
        if (limit) {
          put('ms_extrapolated', extrapolate(r, fullBrowses));
          put('measured_browses', r.report.browses);
        } else {
          put('ms', r.ms);
        }
        putProxy(r);
        put('per_browse_ms', r.report.walk_ms / r.report.browses);
        put('browses', r.report.browses);
        put('lines', r.report.lines);
        for (const phase of ['connect_ms', 'identity_ms', 'disconnect_ms']) put(phase, r.report[phase]);
      } else {
        const r = await runVariant(path, variant, { timeoutSeconds: 600 });
        put('ms', r.ms);
        put('peak_kib', r.maxrss_kib);
        put('lines', r.report.lines);
        putProxy(r);
      }
    }
  }
}

// Ours and node-opcua must print the floor's lines; checked once per server
// on loopback, with ours' output counted instead of discarded.
async function checkLines(path, nodes, scenario) {
  const expected = values({ scenario, variant: 'floor', nodes, latency: 0, metric: 'lines' });
  const ours = await runVariant(path, 'ours', { timeoutSeconds: 600, count: true });
  const peer = values({ scenario, variant: 'node-opcua', nodes, metric: 'lines' });
  for (const lines of [ours.tree_lines, ...peer, ...expected]) {
    if (lines !== expected[0]) throw new Error(`${scenario} ${nodes}: tree lines differ: ours ${ours.tree_lines}, floor ${expected}, node-opcua ${peer}`);
  }
}

// 0. What the proxy adds to a round trip: plain TCP echo, direct and through
// the proxy, in the same pair of namespaces as the walks use.
async function proxyAccuracy() {
  const ns = await Namespace.create();
  const echo = ns.spawn(PROBE, ['echo', '4840']);
  try {
    ns.waitForListener(10000);
    for (const latency of [0, 1, 5]) {
      const path = latency ? await NetworkPath.behind(ns, latency) : NetworkPath.loopback(ns);
      try {
        for (const size of [64, 16384]) {
          const result = path.ns.runSync(PROBE, ['ping', '4840', String(sizes.probeRoundTrips), String(size)], 120000);
          if (result.status !== 0) throw new Error(`rtt_probe failed: ${result.stderr}`);
          const probe = JSON.parse(result.stdout);
          for (const metric of ['median_us', 'min_us', 'p90_us', 'p99_us', 'max_us']) {
            record('proxy', `${size} bytes`, 0, latency, 0, metric, probe[metric]);
          }
        }
      } finally {
        await path.close();
      }
    }
  } finally {
    await stop(echo);
    ns.close();
  }
}

// a. The client end to end against our server: ours, the floor, node-opcua.
async function clientEndToEnd() {
  await withServer(BIN, ['-server'], async ({ behind }) => {
    await compare('a', 0, await behind(0), ['ours', ...landed, 'floor', 'node-opcua'], sizes.runs);
  });
}

// b-d and the plot. The grid's floor runs on loopback first: its browse
// count is what a floor stopped early behind latency is extrapolated to.
async function walks() {
  for (const { folders, variables, latencies } of GRIDS) {
    const nodes = folders * variables;
    await withServer(FIXTURE, ['grid', String(folders), String(variables)], async ({ behind }) => {
      for (const latency of latencies) {
        const path = await behind(latency);
        const isGoal = (key) => GOALS[key][0] === nodes && GOALS[key][1] === latency;
        const peer = [...(!smoke && (isGoal('b') || isGoal('c')) ? ['node-opcua'] : []),
          ...(isGoal('c') || isGoal('d') ? landed : [])];
        const runs = (latency || nodes >= 100000) && !isGoal('b') ? sizes.slowWalkRuns : sizes.walkRuns;
        const fullBrowses = median(values({ scenario: 'grid', nodes, latency: 0, variant: 'floor', metric: 'browses' }) || []);
        await compare('grid', nodes, path, ['ours', 'floor', ...peer], runs, { fullBrowses });
        if (!latency) await checkLines(path, nodes, 'grid');
      }
    });
  }
}

// e. The deep chain: nothing to batch; the walk must stay linear.
async function deepChain() {
  const levels = sizes.deepLevels;
  await withServer(FIXTURE, ['deep', String(levels)], async ({ behind }) => {
    const path = await behind(0);
    await compare('e', levels, path, ['ours', 'floor', ...(smoke ? [] : ['node-opcua'])], sizes.walkRuns,
      { limits: { 'node-opcua': sizes.slowWalkRuns } });
    await checkLines(path, levels, 'e');
  });
}

// f. Effective round trips of a whole run: (time behind 5 ms - time on
// loopback) / 10 ms, on our server and on a tree of three levels; each
// client alternates its two paths, and the proxy counts its messages.
async function roundTrips() {
  const servers = [['rt-own', BIN, ['-server']], ['rt-tree', FIXTURE, ['tree', ...TREE.map(String)]]];
  for (const [scenario, file, args] of servers) {
    await withServer(file, args, async ({ behind }) => {
      const paths = [await behind(0), await behind(5)];
      for (let run = 0; run < sizes.roundTripRuns; run++) {
        for (const variant of ['ours', ...landed]) {
          for (const path of paths) {
            const r = await runVariant(path, variant, { timeoutSeconds: 120 });
            record(scenario, variant, 0, path.latency, run, 'ms', r.ms);
            if (r.proxy) record(scenario, variant, 0, path.latency, run, 'proxy_messages_up', r.proxy.messages);
          }
        }
      }
    });
  }
}

// g. node-opcua's address-space crawler, as a user might pick it instead,
// on the same space as ours, on loopback: time and peak memory.
async function crawler() {
  const [folders, variables] = CRAWLED;
  await withServer(FIXTURE, ['grid', String(folders), String(variables)], async ({ behind }) => {
    await compare('crawl', folders * variables, await behind(0), ['ours', ...landed, 'crawler'], sizes.crawlerRuns,
      { limits: { crawler: 1 } });
  });
}

// Read throughput of ADC_Channel_0: our server against node-opcua's.
const cpuSeconds = (pid) => {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100; // utime + stime, in clock ticks
};
const peakKiB = (pid) => Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

function runLoad(ns, args) {
  const result = ns.runSync(LOAD, args, 600000);
  if (result.status !== 0) throw new Error(`read_load ${args.join(' ')} failed: ${result.stderr}`);
  return result.stdout;
}

async function serverThroughput() {
  const servers = { 'opcua-demo': [BIN, ['-server']], ...(LANDED ? { landed: [LANDED, ['-server']] } : {}),
    'node-opcua': [process.execPath, [PEER_SERVER, 'adc']] };
  for (let run = 0; run < sizes.throughputRuns; run++) {
    for (const [variant, [file, args]] of Object.entries(servers)) {
      await withServer(file, args, async ({ ns, pid }) => {
        for (const [mode, count] of [['single', sizes.singleReads], ['batch', sizes.batchReads]]) {
          const cpuBefore = cpuSeconds(pid);
          const { reads, seconds } = JSON.parse(runLoad(ns, [mode, String(count)]));
          const cpu = cpuSeconds(pid) - cpuBefore;
          record(`reads-${mode}`, variant, count, 0, run, 'reads_per_s', reads / seconds);
          record(`reads-${mode}`, variant, count, 0, run, 'server_cpu_us_per_read', (cpu / reads) * 1e6);
        }
      });
    }
  }
}

async function serverMemory() {
  await withServer(BIN, ['-server'], async ({ ns, pid }) => {
    await sleep(1000);
    record('memory', 'server idle', 0, 0, 0, 'peak_kib', peakKiB(pid));
    runLoad(ns, ['batch', String(sizes.memoryReads)]);
    record('memory', `server after ${sizes.memoryReads} reads`, sizes.memoryReads, 0, 0, 'peak_kib', peakKiB(pid));
    const holder = ns.spawn(LOAD, ['sessions', String(sizes.sessions)], ['pipe', 'pipe', 'inherit']);
    await new Promise((r) => holder.stdout.once('data', r));
    record('memory', `server with ${sizes.sessions} sessions`, sizes.sessions, 0, 0, 'peak_kib', peakKiB(pid));
    holder.stdin.end();
    await holder.exited;
  });
}

// h. One node whose references come one per page, at two sizes ten times
// apart, on loopback: the walk's time must grow with the pages, not with
// their square (as it would if every page copied all collected before).
async function paging() {
  for (const references of sizes.pagedReferences) {
    await withServer(process.execPath, [FAULT_SERVER, 'pages', String(references)], async ({ behind }) => {
      await compare('h', references, await behind(0), ['ours', ...landed], sizes.walkRuns);
    });
  }
}

// Attacks on our server (tests/e2e/peer_hostile_client.mjs), each beside a
// client that reads the ADC value all the while: that client's read times
// and the server's peak memory; and how long SIGTERM takes while clients keep
// the server's sockets full. Each on a fresh server, ours and the landed one.
const ATTACKS = ['chunk-flood', 'huge-browse'];
const serverExited = async (pid, capMs) => {
  const until = Date.now() + capMs;
  while (existsSync(`/proc/${pid}`) && Date.now() < until) await sleep(10);
  return !existsSync(`/proc/${pid}`);
};

async function attacks() {
  const servers = { ours: BIN, ...(LANDED ? { landed: LANDED } : {}) };
  for (let run = 0; run < sizes.attackRuns; run++) {
    for (const [variant, bin] of Object.entries(servers)) {
      for (const attack of ATTACKS) {
        await withServer(bin, ['-server'], async ({ ns, pid }) => {
          const outcome = ns.runSync(process.execPath, [ATTACKER, attack], 120000);
          const line = outcome.stdout.split('\n').find((l) => l.startsWith('RESULT:'));
          if (!line) throw new Error(`${attack} on ${variant} failed: ${outcome.stderr}`);
          const { bystander } = JSON.parse(line.slice('RESULT:'.length));
          record(`attack-${attack}`, variant, 0, 0, run, 'read_median_ms', bystander.medianMs);
          record(`attack-${attack}`, variant, 0, 0, run, 'read_worst_ms', bystander.worstMs);
          record(`attack-${attack}`, variant, 0, 0, run, 'peak_kib', peakKiB(pid));
        });
      }
      await withServer(bin, ['-server'], async ({ ns, pid }) => {
        const holder = ns.spawn(process.execPath, [ATTACKER, 'hold'], ['ignore', 'pipe', 'inherit']);
        await new Promise((r) => holder.stdout.once('data', r));
        const asked = Date.now();
        process.kill(pid, 'SIGTERM');
        const capMs = 30000;
        const stopped = await serverExited(pid, capMs);
        record('attack-stop', variant, 0, 0, run, 'stop_ms', stopped ? Date.now() - asked : capMs);
        holder.kill('SIGKILL');
      });
    }
  }
}

// i. Instructions (callgrind) of one walk of the grid: the client's, and
// the server's while it serves that walk (counted from the client's start
// to its end), and the client's split: the program's own functions with
// the C and C++ libraries they call, against the stack's code with what it
// calls. The server runs uninstrumented until the walk starts.
function callgrindSplit(file) {
  const names = new Map();
  const functions = new Map();
  let ob = '';
  let cob = null;
  let cfn = '';
  let inCall = false;
  let total = 0;
  let own = 0;
  const isOwn = (name) => /\/opcua-demo$/.test(name);
  const isLibrary = (name) => /lib(c|m|stdc\+\+|gcc_s)[.-]/.test(name);
  // Calls into the C library that run the program itself: its start and its
  // exit handlers.
  const runsTheProgram = (name) => /^(\(below main\)|__libc_start|exit|__cxa_finalize|__run_exit)/.test(name);
  for (const line of readFileSync(file, 'utf8').split('\n')) {
    const named = /^(c?ob)=\((\d+)\)(?: (.*))?$/.exec(line);
    if (named) {
      if (named[3]) names.set(named[2], named[3]);
      if (named[1] === 'ob') ob = names.get(named[2]);
      else cob = names.get(named[2]);
      continue;
    }
    const fn = /^(c?fn)=\((\d+)\)(?: (.*))?$/.exec(line);
    if (fn) {
      if (fn[3]) functions.set(fn[2], fn[3]);
      if (fn[1] === 'cfn') cfn = functions.get(fn[2]);
      continue;
    }
    if (line.startsWith('totals:')) total = Number(line.split(/\s+/)[1]);
    if (line.startsWith('calls=')) {
      inCall = true;
      continue;
    }
    if (!/^[-+*0-9]/.test(line)) continue;
    const cost = Number(line.trim().split(/\s+/)[1] ?? 0);
    if (inCall) {
      if (isOwn(ob) && isLibrary(cob ?? ob) && !runsTheProgram(cfn)) own += cost;
      inCall = false;
      cob = null;
    } else if (isOwn(ob)) {
      own += cost;
    }
  }
  return { total, own };
}

async function instructions() {
  const [folders, variables] = COUNTED;
  const dir = mkdtempSync(join(tmpdir(), 'opcua-callgrind-'));
  try {
    for (const variant of ['ours', ...landed]) {
      const serverOut = join(dir, `server-${variant}.out`);
      const clientOut = join(dir, `client-${variant}.out`);
      const callgrind = ['--tool=callgrind', '--instr-atstart=no', `--callgrind-out-file=${serverOut}`, FIXTURE,
        'grid', String(folders), String(variables)];
      await withServer('valgrind', callgrind, async ({ ns, pid }) => {
        const control = (args) => spawnSync('callgrind_control', [...args, String(pid)], { encoding: 'utf8' });
        control(['-i', 'on']);
        const [file, args] = VARIANTS[variant]();
        const run = ns.runSync('valgrind', ['--tool=callgrind', `--callgrind-out-file=${clientOut}`, file, ...args], 1800000);
        if (run.status !== 0) throw new Error(`callgrind of ${variant} failed: ${run.stderr}`);
        control(['-d']);
        control(['-i', 'off']);
      });
      const client = callgrindSplit(clientOut);
      const server = callgrindSplit(`${serverOut}.1`);
      const nodes = folders * variables;
      record('instructions', variant, nodes, 0, 0, 'client_ir', client.total);
      record('instructions', variant, nodes, 0, 0, 'client_own_ir', client.own);
      record('instructions', variant, nodes, 0, 0, 'server_ir', server.total);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// i. The instruction counts, one row per client.
function instructionRows() {
  const nodes = COUNTED[0] * COUNTED[1];
  const fmt1 = (x) => (Number.isFinite(x) ? x.toFixed(1) : 'n/a');
  const lines = [];
  for (const variant of ['ours', 'landed']) {
    const of = (metric) => values({ scenario: 'instructions', variant, nodes, metric })[0];
    const [client, own, server] = [of('client_ir'), of('client_own_ir'), of('server_ir')];
    if (client === undefined) continue;
    const millions = (n) => `${fmt1(n / 1e6)} M`;
    lines.push(`| i. instructions of one walk, ${COUNTED.join(' × ')} grid, loopback (${variant}) | client ${millions(client)}; ` +
      `its own code with the C and C++ libraries it calls ${millions(own)} (${fmt1((100 * own) / client)} %) | ` +
      `server ${millions(server)} | client / server = ${(client / server).toFixed(2)} | ≤ 0.6 (goal 0.5); own ≤ 20 % |`);
  }
  return lines;
}

// One attack of bench/attack_load.mjs on a fresh server beside a client that
// reads every 100 ms and reconnects when cut: after `seconds`, that client's
// reads and the server's peak memory; then, the attack still running, the
// time from `signal` to the server's exit (capped at 30 s). A server past
// 3 GiB resident is killed, its row marked so.
const STOP_CAP_MS = 30000;
const MEMORY_CAP_KIB = 3 * 1024 * 1024;
const residentKiB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0);

async function underAttack(server, seconds, attack, { signal = 'SIGTERM', wine = null } = {}) {
  const ns = await Namespace.create();
  const env = wine ? { ...process.env, WINEPREFIX: wine.prefix, WINEDEBUG: '-all' } : process.env;
  const spawnIn = (file, args, stdio = 'ignore') => {
    const [command, commandArgs] = ns.command(file, args);
    const child = track(spawn(command, commandArgs, { stdio, env }));
    child.exited = new Promise((r) => child.once('exit', r));
    return child;
  };
  let loader = null;
  let serverProcess = null;
  try {
    if (wine) {
      // The namespace's own wineserver, and Wine's processes started ahead.
      spawnSync('wineserver', ['-k'], { env, timeout: 30000 });
      spawnSync('wineserver', ['-w'], { env, timeout: 30000 });
      const warm = spawnIn('sh', ['-c', 'wineserver -p && exec wine cmd /c exit']);
      await warm.exited;
    }
    serverProcess = spawnIn(...server);
    ns.waitForListener(120000);
    // Under Wine the pid is wine's loader; its peak is not the program's.
    const pid = serverProcess.pid;
    loader = spawnIn(process.execPath, [ATTACK_LOAD, String(seconds), ...attack], ['ignore', 'pipe', 'inherit']);
    let text = '';
    loader.stdout.on('data', (d) => { text += d; });
    let peak = 0;
    let overCap = false;
    const until = Date.now() + (seconds + 120) * 1000;
    while (!/RESULT:.*\n/.test(text) && Date.now() < until && loader.exitCode === null) {
      await sleep(100);
      if (!wine && existsSync(`/proc/${pid}`)) {
        peak = Math.max(peak, residentKiB(pid));
        if (peak > MEMORY_CAP_KIB) {
          overCap = true;
          break;
        }
      }
    }
    const line = /RESULT:(.*)\n/.exec(text)?.[1];
    if (overCap) {
      serverProcess.kill('SIGKILL');
      return { overCap: true, peakKiB: peak };
    }
    if (!line) throw new Error(`attack_load ${attack.join(' ')} gave no result`);
    const result = JSON.parse(line);
    const peakKiBNow = wine ? null : peakKiB(pid);
    const asked = Date.now();
    serverProcess.kill(signal);
    const stopCap = Date.now() + STOP_CAP_MS;
    while (serverProcess.exitCode === null && serverProcess.signalCode === null && Date.now() < stopCap) await sleep(5);
    const stopped = serverProcess.exitCode !== null || serverProcess.signalCode !== null;
    return { ...result, peakKiB: peakKiBNow, stopMs: stopped ? Date.now() - asked : STOP_CAP_MS, stopped };
  } finally {
    loader?.kill('SIGKILL');
    if (serverProcess && serverProcess.exitCode === null && serverProcess.signalCode === null) serverProcess.kill('SIGKILL');
    await serverProcess?.exited;
    if (wine) spawnSync('wineserver', ['-k'], { env, timeout: 30000 });
    ns.close();
  }
}

function recordAttack(scenario, variant, nodes, run, r) {
  const put = (metric, value) => (value === null || value === undefined ? null : record(scenario, variant, nodes, 0, run, metric, value));
  if (r.overCap) {
    put('over_cap_kib', r.peakKiB);
    return;
  }
  put('read_median_ms', r.bystander.medianMs);
  put('read_worst_ms', r.bystander.worstMs);
  put('reads', r.bystander.reads);
  put('read_share', r.bystander.share);
  put('reconnects', r.bystander.reconnects);
  put('peak_kib', r.peakKiB);
  put('stop_ms', r.stopMs);
  put('connections', r.connections);
  put('refused', r.refused);
  put('last_connection_s', r.lastConnectionS);
  for (const key of ['bytes', 'answered', 'requests', 'replyBytes']) put(key, r[key]);
  put('bytes_at_cut', r.bytesAtCut);
  if ('cut' in r) put('cut_after_s', r.cut ? r.cutAfterS : 0);
}

// The plot's attack: another client's reads against the number of clients
// that never read, on our server, the landed one and node-opcua's.
async function nonReaders() {
  const servers = { ours: [BIN, ['-server']], ...(LANDED ? { landed: [LANDED, ['-server']] } : {}),
    ...(smoke ? {} : { 'node-opcua': [process.execPath, [PEER_ATTACKED]] }) };
  for (const count of sizes.nonReaderCounts) {
    for (const [variant, server] of Object.entries(servers)) {
      const r = await underAttack(server, sizes.nonReaderSeconds, ['non-readers', String(count)]);
      recordAttack('non-readers', variant, count, 0, r);
    }
  }
}

// The attacks of the server's robustness goals at their full length (20 s
// each), ours and the landed server, and under Wine the Windows builds.
const ATTACK_ROWS = [
  ...[1, 2, 10, 30].map((n) => [`${n} non-reader${n > 1 ? 's' : ''}`, ['non-readers', String(n)]]),
  ['reader at 1.3 MB/s, 1.5 MB asked ahead', ['paced-reader', '1300000', '1500000', '1']],
  ...[80000, 300000, 590000].map((rate) => [`reader at ${rate / 1000} kB/s, 15 MB asked ahead`, ['paced-reader', String(rate), '15000000']]),
];
const ATTACK_ROW_SECONDS = 20;
async function attackRows() {
  const servers = { ours: [BIN, ['-server']], ...(LANDED ? { landed: [LANDED, ['-server']] } : {}) };
  for (const [label, attack] of ATTACK_ROWS.filter(([l]) => l.includes(options.rows ?? ''))) {
    for (const [variant, server] of Object.entries(servers)) {
      recordAttack(`row ${label}`, variant, 0, 0, await underAttack(server, ATTACK_ROW_SECONDS, attack));
    }
  }
  const windows = { ours: options.windows, landed: options['windows-landed'] };
  for (const [variant, exe] of Object.entries(windows)) {
    if (!exe || !'Windows'.includes(options.rows ?? '')) continue;
    const prefix = mkdtempSync(join(tmpdir(), 'opcua-bench-wine-'));
    try {
      const made = spawnSync(join(HERE, '../tests/e2e/wine-prefix'), [prefix], { encoding: 'utf8' });
      if (made.status !== 0) throw new Error(`wine-prefix failed: ${made.stderr}`);
      // Wine turns SIGINT into Ctrl+C; at SIGTERM it ends the program before
      // its Windows code sees it.
      const r = await underAttack(['wine', [resolve(exe), '-server']], ATTACK_ROW_SECONDS, ['non-readers', '10'],
        { signal: 'SIGINT', wine: { prefix } });
      recordAttack('row Windows under Wine, 10 non-readers', variant, 0, 0, r);
    } finally {
      rmSync(prefix, { recursive: true, force: true });
    }
  }
}

const sections = { proxyAccuracy, clientEndToEnd, walks, deepChain, roundTrips, crawler, paging, serverThroughput, serverMemory, attacks, instructions, nonReaders };
const only = options.only?.split(',');
const chosen = only ? Object.fromEntries(only.map((name) => {
  const section = { ...sections, attackRows }[name];
  if (!section) throw new Error(`no section ${name}; the sections: ${[...Object.keys(sections), 'attackRows'].join(', ')}`);
  return [name, section];
})) : sections;
const timings = earlier?.timings ?? {};
for (const [name, section] of Object.entries(earlier ? {} : chosen)) {
  const start = Date.now();
  await section();
  timings[name] = (Date.now() - start) / 1000;
  console.error(`${name}: ${timings[name].toFixed(0)} s`);
}
const totalSeconds = earlier?.totalSeconds ?? (Date.now() - began) / 1000;
if (options.only) {
  // A part of the run: its figures, without the report of the whole.
  writeFileSync(join(out, 'results.json'), JSON.stringify({ smoke, sizes, timings, totalSeconds, rows }, null, 1));
  console.log(instructionRows().join('\n'));
  process.exit(0);
}

// ---------------------------------------------------------------------------
// Raw figures, the table and the plot.

writeFileSync(join(out, 'results.json'), JSON.stringify({ smoke, sizes, timings, totalSeconds, rows }, null, 1));
writeFileSync(join(out, 'results.csv'), ['scenario,variant,nodes,latency_ms,run,metric,value',
  ...rows.map((r) => [r.scenario, r.variant, r.nodes, r.latency, r.run, r.metric, r.value].join(','))].join('\n') + '\n');

const fmt = (x, digits = 1) => (x === undefined || x === null || Number.isNaN(x) ? 'n/a' : x.toFixed(digits));
const range = (s, digits = 1) => (s ? `${fmt(s.median, digits)} (${fmt(s.min, digits)}–${fmt(s.max, digits)})` : 'n/a');
const count = (n) => n.toLocaleString('en-US');

// A variant's time on one point: measured, extrapolated (floor), or over
// ours' cap. `text` for the table, `value` (ms) for ratios and the plot.
function timeOf(scenario, variant, nodes, latency) {
  const measured = summary(values({ scenario, variant, nodes, latency, metric: 'ms' }));
  if (measured) return { ...measured, text: `${range(measured)}, n=${measured.n}`, value: measured.median };
  const estimated = summary(values({ scenario, variant, nodes, latency, metric: 'ms_extrapolated' }));
  if (estimated) {
    const browses = median(values({ scenario, variant, nodes, latency, metric: 'measured_browses' }));
    return { ...estimated, estimated: true, value: estimated.median,
      text: `≈ ${fmt(estimated.median, 0)} (${fmt(estimated.min, 0)}–${fmt(estimated.max, 0)}), extrapolated from the first ${count(browses)} browses, n=${estimated.n}` };
  }
  const cap = values({ scenario, variant, nodes, latency, metric: 'timed_out_s' })[0];
  if (cap) return { timedOut: true, value: NaN, text: `> ${count(cap * 1000)} (stopped at the cap)` };
  return { value: NaN, text: 'not run' };
}
const ratio = (a, b) => (Number.isFinite(a) && Number.isFinite(b) ? fmt(a / b, 2) : 'n/a');
const peakOf = (scenario, nodes, latency, variant = 'ours') => summary(values({ scenario, variant, nodes, latency, metric: 'peak_kib' }));
const mib = (peak) => (peak ? `${fmt(peak.median / 1024)} MiB (${fmt(peak.min / 1024)}–${fmt(peak.max / 1024)})` : 'n/a');
// Rows of the landed build beside this one, where it ran.
const ranLanded = rows.some((r) => r.variant === 'landed');
function landedRow(label, scenario, nodes, latency, goal = '') {
  if (!ranLanded) return;
  const ours = timeOf(scenario, 'ours', nodes, latency);
  const before = timeOf(scenario, 'landed', nodes, latency);
  table.push(`| ${label} | ${ours.text} | landed ${before.text} | ours / landed = ${ratio(ours.value, before.value)} | ${goal} |`);
}

const table = [];
table.push('| Scenario | opcua-demo, ms median (min–max) | Compared with, ms | Ratio | Goal |', '|---|---|---|---|---|');
{
  const ours = timeOf('a', 'ours', 0, 0);
  const floor = timeOf('a', 'floor', 0, 0);
  const peer = timeOf('a', 'node-opcua', 0, 0);
  table.push(`| a. client end to end, our server | ${ours.text} | floor ${floor.text} | ours / floor = ${ratio(ours.value, floor.value)} | ≤ 0.1 |`);
  table.push(`| a. client end to end, our server | ${ours.text} | node-opcua ${peer.text} | node-opcua / ours = ${ratio(peer.value, ours.value)} | |`);
  landedRow('a. client end to end, our server', 'a', 0, 0);
  if (ranLanded) {
    const before = timeOf('a', 'landed', 0, 0);
    table.push(`| a. landed, client end to end, our server | ${before.text} | floor ${floor.text} | landed / floor = ${ratio(before.value, floor.value)} | |`);
  }
}
{
  const [nodes, latency] = GOALS.b;
  const ours = timeOf('grid', 'ours', nodes, latency);
  const floor = timeOf('grid', 'floor', nodes, latency);
  const peer = timeOf('grid', 'node-opcua', nodes, latency);
  table.push(`| b. ${count(nodes)} variables, ${latency} ms one way | ${ours.text} | floor ${floor.text} | floor / ours = ${ratio(floor.value, ours.value)} | ≥ 30 |`);
  if (!smoke) table.push(`| b. ${count(nodes)} variables, ${latency} ms one way | ${ours.text} | node-opcua ${peer.text} | node-opcua / ours = ${ratio(peer.value, ours.value)} | |`);
}
{
  const [nodes, latency] = GOALS.c;
  const ours = timeOf('grid', 'ours', nodes, latency);
  const floor = timeOf('grid', 'floor', nodes, latency);
  const peer = timeOf('grid', 'node-opcua', nodes, latency);
  const peak = peakOf('grid', nodes, latency);
  table.push(`| c. ${count(nodes)} variables, loopback | ${ours.text} | floor ${floor.text} | floor / ours = ${ratio(floor.value, ours.value)} | ≥ 15 |`);
  table.push(`| c. ${count(nodes)} variables, loopback: ours' peak memory | ${peak ? `${fmt(peak.median / 1024)} MiB (${fmt(peak.min / 1024)}–${fmt(peak.max / 1024)})` : 'n/a'} | | | ≤ 64 MiB |`);
  if (!smoke) table.push(`| c. ${count(nodes)} variables, loopback | ${ours.text} | node-opcua ${peer.text} | node-opcua / ours = ${ratio(peer.value, ours.value)} | |`);
  landedRow(`c. ${count(nodes)} variables, loopback`, 'grid', nodes, latency, 'not slower than landed');
  if (ranLanded) table.push(`| c. ${count(nodes)} variables, loopback: landed's peak memory | ${mib(peakOf('grid', nodes, latency, 'landed'))} | | | |`);
}
{
  const [nodes, latency] = GOALS.d;
  const ours = timeOf('grid', 'ours', nodes, latency);
  const floor = timeOf('grid', 'floor', nodes, latency);
  table.push(`| d. ${count(nodes)} variables, ${latency} ms one way | ${ours.text} | floor ${floor.text} | floor / ours = ${ratio(floor.value, ours.value)} | ours ≤ 1200 ms |`);
  landedRow(`d. ${count(nodes)} variables, ${latency} ms one way`, 'grid', nodes, latency, 'ours ≤ 1200 ms');
  const peak = peakOf('grid', nodes, latency);
  table.push(`| d. ${count(nodes)} variables, ${latency} ms one way: ours' peak memory | ${mib(peak)} | | | ≤ 64 MiB |`);
}
{
  const levels = sizes.deepLevels;
  const ours = timeOf('e', 'ours', levels, 0);
  const floor = timeOf('e', 'floor', levels, 0);
  const peer = timeOf('e', 'node-opcua', levels, 0);
  const peak = peakOf('e', levels, 0);
  table.push(`| e. chain ${count(levels)} deep, loopback | ${ours.text}; peak ${fmt(peak?.median / 1024)} MiB | floor ${floor.text} | ours / floor = ${ratio(ours.value, floor.value)} | not slower than today |`);
  if (!smoke) table.push(`| e. chain ${count(levels)} deep, loopback | ${ours.text} | node-opcua ${peer.text} | node-opcua / ours = ${ratio(peer.value, ours.value)} | |`);
}
// f. Effective round trips: the medians' difference over one round trip.
for (const [scenario, label] of [['rt-own', 'our server'], ['rt-tree', `a ${TREE.join(' × ')} tree`]]) {
  for (const variant of ['ours', ...(ranLanded ? ['landed'] : [])]) {
    const near = summary(values({ scenario, variant, latency: 0, metric: 'ms' }));
    const far = summary(values({ scenario, variant, latency: 5, metric: 'ms' }));
    if (!near || !far) continue;
    const messages = median(values({ scenario, variant, latency: 5, metric: 'proxy_messages_up' }));
    table.push(`| f. effective round trips, whole run, ${label} (${variant}) | ${fmt((far.median - near.median) / 10, 1)} ` +
      `(loopback ${range(near)}, 5 ms ${range(far)}, n=${far.n}; ${messages} messages up) | | | ≤ 20 |`);
  }
}
{
  const nodes = CRAWLED[0] * CRAWLED[1];
  const ours = timeOf('crawl', 'ours', nodes, 0);
  const peer = timeOf('crawl', 'crawler', nodes, 0);
  const oursPeak = peakOf('crawl', nodes, 0);
  const peerPeak = peakOf('crawl', nodes, 0, 'crawler');
  table.push(`| g. ${count(nodes)} variables, loopback | ${ours.text}; peak ${mib(oursPeak)} | node-opcua-client-crawler ${peer.text}; ` +
    `peak ${mib(peerPeak)} | crawler / ours = ${ratio(peer.value, ours.value)} in time, ${ratio(peerPeak?.median, oursPeak?.median)} in memory | |`);
}

table.push(...instructionRows());
{
  const [few, many] = sizes.pagedReferences;
  for (const variant of ['ours', ...(ranLanded ? ['landed'] : [])]) {
    const small = timeOf('h', variant, few, 0);
    const large = timeOf('h', variant, many, 0);
    table.push(`| h. one reference per page, ${count(many)} against ${count(few)}, loopback (${variant}) | ${large.text} | ` +
      `${count(few)}: ${small.text} | ${count(many)} / ${count(few)} = ${ratio(large.value, small.value)} | ≈ 10 (linear), < 25 |`);
  }
}

// Every point of the grid: the series of the plot.
const grid = ['', '| Variables | Path | opcua-demo, ms | floor, ms | floor / ours | floor, ms per browse | ours\' peak MiB |', '|---|---|---|---|---|---|---|'];
const plotted = [];
for (const { folders, variables, latencies } of GRIDS) {
  const nodes = folders * variables;
  const line = [nodes];
  for (const latency of [0, 1, 5]) {
    if (!latencies.includes(latency)) {
      line.push('?', '?', '?', '?');
      continue;
    }
    const ours = timeOf('grid', 'ours', nodes, latency);
    const floor = timeOf('grid', 'floor', nodes, latency);
    const peak = peakOf('grid', nodes, latency);
    const perBrowse = median(values({ scenario: 'grid', variant: 'floor', nodes, latency, metric: 'per_browse_ms' }));
    grid.push(`| ${count(nodes)} (${folders} × ${count(variables)}) | ${latency ? `${latency} ms one way` : 'loopback'} | ${ours.text} | ` +
      `${floor.text} | ${ratio(floor.value, ours.value)} | ${fmt(perBrowse, 3)} | ${fmt(peak?.median / 1024)} |`);
    const seconds = (x) => (Number.isFinite(x) ? (x / 1000).toFixed(4) : '?');
    const cap = values({ scenario: 'grid', variant: 'ours', nodes, latency, metric: 'timed_out_s' })[0];
    line.push(seconds(ours.value), ours.timedOut ? cap.toFixed(4) : '?', seconds(floor.value),
      floor.estimated ? seconds(floor.value) : '?');
  }
  const peak = peakOf('grid', nodes, 0);
  line.push(peak ? (peak.median / 1024).toFixed(2) : '?');
  plotted.push(line.join(' '));
}

// What the proxy adds to a round trip, from the echo probe and the floor.
const proxy = ['', '| One-way latency | Round trip, 64 B, µs: median (min–p99) | 16 KiB, µs: median | Added beyond 2 × latency, µs | Floor, per browse: loopback → behind the proxy, ms |', '|---|---|---|---|---|'];
const probe = (latency, size, metric) => values({ scenario: 'proxy', variant: `${size} bytes`, latency, metric })[0];
const perBrowse = (latency) => median(values({ scenario: 'grid', variant: 'floor', nodes: GOALS.b[0], latency, metric: 'per_browse_ms' }));
for (const latency of [0, 1, 5]) {
  const added = probe(latency, 64, 'median_us') - probe(0, 64, 'median_us') - 2000 * latency;
  const browse = latency && Number.isFinite(perBrowse(latency))
    ? `${fmt(perBrowse(0), 3)} → ${fmt(perBrowse(latency), 3)} (${count(GOALS.b[0])} variables)` : '';
  proxy.push(`| ${latency ? `${latency} ms` : 'none (loopback)'} | ${fmt(probe(latency, 64, 'median_us'))} (${fmt(probe(latency, 64, 'min_us'))}–${fmt(probe(latency, 64, 'p99_us'))}) | ${fmt(probe(latency, 16384, 'median_us'))} | ${latency ? fmt(added) : ''} | ${browse} |`);
}

{
  const perRun = [...new Set(values({ metric: 'proxy_connections' }))].sort().join(' or ');
  const [nodes, latency] = GOALS.b;
  const messages = median(values({ scenario: 'grid', variant: 'floor', nodes, latency, metric: 'proxy_messages_up' }));
  const browses = median(values({ scenario: 'grid', variant: 'floor', nodes, latency, metric: 'browses' }));
  if (perRun) {
    proxy.push('', `Every run behind the proxy went through it: ${perRun} connection${perRun === '1' ? '' : 's'} per run; the floor on ` +
      `${count(nodes)} variables at ${latency} ms sent ${messages} message chunks through it for ${browses} browses.`);
  }
}

const throughput = ['', '| Server reads | Measure | opcua-demo | node-opcua | Ratio |', '|---|---|---|---|---|'];
for (const mode of ['single', 'batch']) {
  const a = summary(values({ scenario: `reads-${mode}`, variant: 'opcua-demo', metric: 'reads_per_s' }));
  const b = summary(values({ scenario: `reads-${mode}`, variant: 'node-opcua', metric: 'reads_per_s' }));
  const ca = summary(values({ scenario: `reads-${mode}`, variant: 'opcua-demo', metric: 'server_cpu_us_per_read' }));
  const cb = summary(values({ scenario: `reads-${mode}`, variant: 'node-opcua', metric: 'server_cpu_us_per_read' }));
  const label = mode === 'single' ? 'one read per request' : '1,000 reads per request';
  if (!a || !b || !ca || !cb) continue;
  throughput.push(`| ${label} | reads/s, n=${a.n} | ${range(a, 0)} | ${range(b, 0)} | ours / node-opcua = ${fmt(a.median / b.median, 1)} |`);
  const cpuRatio = ca.median > 0 ? fmt(cb.median / ca.median, 1) : 'n/a (ours below the 10 ms tick)';
  throughput.push(`| ${label} | server CPU µs per read | ${range(ca, 2)} | ${range(cb, 2)} | node-opcua / ours = ${cpuRatio} |`);
}
for (const r of rows.filter((row) => row.scenario === 'memory')) throughput.push(`| memory, ${r.variant} | peak resident KiB | ${r.value} | | |`);
if (ranLanded) {
  for (const mode of ['single', 'batch']) {
    const ours = summary(values({ scenario: `reads-${mode}`, variant: 'opcua-demo', metric: 'server_cpu_us_per_read' }));
    const before = summary(values({ scenario: `reads-${mode}`, variant: 'landed', metric: 'server_cpu_us_per_read' }));
    const label = mode === 'single' ? 'one read per request' : '1,000 reads per request';
    const oursRate = summary(values({ scenario: `reads-${mode}`, variant: 'opcua-demo', metric: 'reads_per_s' }));
    const landedRate = summary(values({ scenario: `reads-${mode}`, variant: 'landed', metric: 'reads_per_s' }));
    if (!ours || !before) continue;
    throughput.push(`| ${label}, the landed server | reads/s | ${range(oursRate, 0)} | landed ${range(landedRate, 0)} | ours / landed = ${ratio(oursRate?.median, landedRate?.median)} |`);
    throughput.push(`| ${label}, the landed server | server CPU µs per read | ${range(ours, 2)} | landed ${range(before, 2)} | ours / landed = ${ratio(ours?.median, before?.median)} |`);
  }
}

const attackTable = ['', '| Attack on the server | Server | Other client\'s read, median ms | worst ms | Server peak MiB |', '|---|---|---|---|---|'];
for (const attack of ATTACKS) {
  for (const variant of ['ours', ...(ranLanded ? ['landed'] : [])]) {
    const of = (metric) => summary(values({ scenario: `attack-${attack}`, variant, metric }));
    const peak = of('peak_kib');
    attackTable.push(`| ${attack} | ${variant} | ${range(of('read_median_ms'), 0)} | ${range(of('read_worst_ms'), 0)} | ` +
      `${peak ? mib(peak) : 'n/a'} |`);
  }
}
for (const variant of ['ours', ...(ranLanded ? ['landed'] : [])]) {
  const stop = summary(values({ scenario: 'attack-stop', variant, metric: 'stop_ms' }));
  attackTable.push(`| SIGTERM while sockets stay full | ${variant} | stop took ${range(stop, 0)} ms (capped at 30,000) | | |`);
}

const phases = ['connect_ms', 'identity_ms', 'disconnect_ms']
  .map((phase) => `${phase.replace('_ms', '')} ${fmt(median(values({ scenario: 'a', variant: 'floor', metric: phase })), 2)} ms`);
const walkPhase = median(values({ scenario: 'a', variant: 'floor', metric: 'per_browse_ms' })) *
  median(values({ scenario: 'a', variant: 'floor', metric: 'browses' }));
const breakdown = `Floor client against our server, median per phase: ${phases.join(', ')}, walk ${fmt(walkPhase, 2)} ms ` +
  `(${median(values({ scenario: 'a', variant: 'floor', metric: 'browses' }))} browse round trips).`;
const duration = `Run took ${fmt(totalSeconds / 60, 1)} min (${Object.entries(timings).map(([k, v]) => `${k} ${fmt(v, 0)} s`).join(', ')}).`;
// Another client's reads against clients that never read: the table, and
// the series of attack.png.
const attackVariants = ['ours', 'landed', 'node-opcua'].filter((v) => rows.some((r) => r.scenario === 'non-readers' && r.variant === v));
const one = (scenario, variant, nodes, metric) => values({ scenario, variant, nodes, metric })[0];
const whenCapped = (scenario, variant, nodes) => one(scenario, variant, nodes, 'over_cap_kib');
const shareText = (x) => (x === undefined ? 'n/a' : `${Math.round(x * 100)} %`);
const attackRow = (label, scenario, variant, nodes) => {
  const capped = whenCapped(scenario, variant, nodes);
  if (capped) return `| ${label} | ${variant} | killed past ${fmt(capped / 1024, 0)} MiB resident | | | | |`;
  const m = (metric) => one(scenario, variant, nodes, metric);
  const stopText = m('stop_ms') === undefined ? 'n/a' : m('stop_ms') >= STOP_CAP_MS ? `> ${STOP_CAP_MS}` : fmt(m('stop_ms'), 0);
  const extra = [m('cut_after_s') !== undefined ? (m('cut_after_s') ? `cut after ${fmt(m('cut_after_s'), 1)} s, ` +
    `${fmt(m('bytes_at_cut') / 1e6, 2)} MB received by then` : 'not cut') : '',
    m('bytes') !== undefined ? `${fmt(m('bytes') / 1e6, 1)} MB received in all` : '',
    m('connections') !== undefined ? `${m('connections')} attacking connections, the last after ${fmt(m('last_connection_s'), 1)} s` +
      `${m('refused') ? `, ${m('refused')} refused` : ''}` : '',
    m('reconnects') ? `the reader reconnected ${m('reconnects')} times` : ''].filter(Boolean).join(', ');
  return `| ${label} | ${variant} | ${fmt(m('read_median_ms'), 0)} | ${fmt(m('read_worst_ms'), 0)} | ${m('reads') ?? 'n/a'} (${shareText(m('read_share'))}) | ` +
    `${m('peak_kib') ? fmt(m('peak_kib') / 1024) : 'n/a'} | ${stopText} | ${extra} |`;
};
const attackHeader = (first) => [`| ${first} | Server | Other client's read, median ms | worst ms | reads done (share) | server peak MiB | stop after the signal, ms | |`,
  '|---|---|---|---|---|---|---|---|'];
const nonReading = ['', ...attackHeader('Clients that never read')];
const attackPlot = [];
for (const count of sizes.nonReaderCounts) {
  const line = [count];
  for (const variant of attackVariants) {
    nonReading.push(attackRow(String(count), 'non-readers', variant, count));
    const m = (metric) => one('non-readers', variant, count, metric);
    line.push(...[m('read_median_ms'), m('read_worst_ms')].map((x) => (x === undefined || whenCapped('non-readers', variant, count) ? '?' : Math.max(x, 0.5))));
  }
  attackPlot.push(line.join(' '));
}
for (const other of attackVariants.filter((v) => v !== 'ours')) {
  const ratios = sizes.nonReaderCounts.map((count) => {
    const worst = (v) => one('non-readers', v, count, 'read_worst_ms');
    return `${count}: ${ratio(worst(other), Math.max(worst('ours'), 1))}`;
  });
  if (attackVariants.length > 1) nonReading.push('', `Worst wait, ${other} / ours (ours at least 1 ms): ${ratios.join(', ')}.`);
}
const issueRows = ['', ...attackHeader('Attack, 20 s')];
for (const label of [...ATTACK_ROWS.map(([l]) => l), 'Windows under Wine, 10 non-readers']) {
  for (const variant of ['ours', 'landed']) {
    if (rows.some((r) => r.scenario === `row ${label}` && r.variant === variant)) issueRows.push(attackRow(label, `row ${label}`, variant, 0));
  }
}
const text = [...(options.note ? [`${options.note}\n`] : []), table.join('\n'), grid.join('\n'), proxy.join('\n'), throughput.join('\n'), attackTable.join('\n'),
  ...(attackVariants.length ? [nonReading.join('\n')] : []), ...(issueRows.length > 3 ? [issueRows.join('\n')] : []), '', breakdown, duration].join('\n');
writeFileSync(join(out, 'table.md'), `${text}\n`);
console.log(text);

writeFileSync(join(out, 'walk.dat'), '# variables; per path (loopback, 1 ms, 5 ms): ours_s ours_stopped_at_cap_s ' +
  'floor_s floor_extrapolated_s; ours_peak_MiB on loopback\n' + `${plotted.join('\n')}\n`);
const dat = join(out, 'walk.dat');
const series = [[0, 'loopback', 1], [1, '1 ms one way', 2], [5, '5 ms one way', 3]].flatMap(([latency, label, color], i) => {
  const column = (k) => 2 + 4 * i + k;
  const hasCap = rows.some((r) => r.scenario === 'grid' && r.latency === latency && r.metric === 'timed_out_s');
  const hasEstimate = rows.some((r) => r.scenario === 'grid' && r.latency === latency && r.metric === 'ms_extrapolated');
  return [
    `"${dat}" using 1:${column(0)} with linespoints lw 2 lc ${color} pt 7 title "opcua-demo, ${label}"`,
    ...(hasCap ? [`"" using 1:${column(1)} with points lc ${color} pt 8 ps 1.5 title "opcua-demo, ${label}: stopped at the cap, takes longer"`] : []),
    `"" using 1:${column(2)} with linespoints dt 2 lc ${color} pt 5 title "floor, ${label}"`,
    ...(hasEstimate ? [`"" using 1:${column(3)} with points lc ${color} pt 4 ps 1.8 title "floor, ${label}: extrapolated"`] : []),
  ];
});
const plot = !rows.some((r) => r.scenario === 'grid') ? { status: 0 } : spawnSync('gnuplot', [], {
  input: [
    'set terminal pngcairo size 1200,560 font ",10"',
    `set output "${join(out, 'walk.png')}"`,
    'set datafile missing "?"',
    `set multiplot layout 1,2 title "opcua-demo -client against the sequential floor: variables in folders below Objects${options.note ? `\\n${options.note}` : ''}"`,
    'set logscale xy', 'set grid', 'set key top left Left reverse font ",8"', 'set xlabel "variables"',
    'set autoscale xfix', 'set offsets graph 0.05, graph 0.05, 0, 0',
    'set ylabel "end-to-end time (s)"',
    `plot ${series.join(', ')}`,
    'unset logscale y', 'set yrange [0:*]', 'set key bottom right',
    'set ylabel "opcua-demo peak resident memory (MiB)"',
    `plot "${dat}" using 1:14 with linespoints lw 2 lc 1 pt 7 title "loopback"`,
    'unset multiplot',
  ].join('\n'),
  encoding: 'utf8',
});
if (plot.status !== 0) throw new Error(`gnuplot failed: ${plot.stderr}`);

if (attackVariants.length) {
  const attackDat = join(out, 'attack.dat');
  writeFileSync(attackDat, `# clients that never read; per server (${attackVariants.join(', ')}): another client's median_ms worst_ms\n${attackPlot.join('\n')}\n`);
  const colors = { ours: 1, landed: 2, 'node-opcua': 3 };
  const attackSeries = attackVariants.flatMap((variant, i) => [
    `"${attackDat}" using 1:${2 + 2 * i} with linespoints dt 2 lc ${colors[variant]} pt 6 title "${variant}, median"`,
    `"" using 1:${3 + 2 * i} with linespoints lw 2 lc ${colors[variant]} pt 7 title "${variant}, worst"`,
  ]);
  const drawn = spawnSync('gnuplot', [], {
    input: [
      'set terminal pngcairo size 800,560 font ",10"',
      `set output "${join(out, 'attack.png')}"`,
      'set datafile missing "?"',
      `set title "Another client's read (every 100 ms) beside clients that never read, ${sizes.nonReaderSeconds} s each${options.note ? `\\n${options.note}` : ''}"`,
      'set logscale xy', 'set grid', 'set key below font ",8"',
      'set xlabel "clients that never read"', 'set ylabel "wait for a read (ms)"',
      'set yrange [0.5:*]',
      'set offsets graph 0.05, graph 0.05, 0, 0', `set xtics (${sizes.nonReaderCounts.join(', ')})`,
      `plot ${attackSeries.join(', ')}`,
    ].join('\n'),
    encoding: 'utf8',
  });
  if (drawn.status !== 0) throw new Error(`gnuplot failed: ${drawn.stderr}`);
}
console.log(`\nraw figures, table and plot in ${out}`);

// The benchmark suite. Every scenario runs in a network namespace of its
// own; every comparison alternates its variants (A B A B ...) in one run and
// reports medians with min-max, since these machines are shared and noisy.
//   node bench/bench.mjs --build DIR --out DIR [--smoke]
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { parseArgs } from 'node:util';

const { values: options } = parseArgs({
  options: { build: { type: 'string' }, out: { type: 'string' }, smoke: { type: 'boolean', default: false } },
});
const build = resolve(options.build ?? 'build-bench');
const out = resolve(options.out ?? 'bench/results');
const smoke = options.smoke;
mkdirSync(out, { recursive: true });

process.env.OPCUA_DEMO = join(build, 'opcua-demo');
process.env.STACK_FAULTS_LIB = join(build, 'tests/libstack_faults.so');
process.env.FIXTURE_SERVER = join(build, 'tests/fixture_server');
const { NetNs, HERE } = await import('../tests/e2e/harness.mjs');
const BIN = process.env.OPCUA_DEMO;
const FLOOR = join(build, 'bench/floor_client');
const LOAD = join(build, 'bench/read_load');
const FIXTURE = process.env.FIXTURE_SERVER;
const PEER_CLIENT = join(HERE, 'peer_client.mjs');
const PEER_SERVER = join(HERE, 'peer_server.mjs');

const sizes = {
  runs: smoke ? 3 : 11,
  throughputRuns: smoke ? 1 : 3,
  singleReads: smoke ? 500 : 20000,
  batchReads: smoke ? 5000 : 200000,
  scaling: smoke ? [100, 1000] : [1000, 10000, 100000],
  memoryReads: smoke ? 10000 : 100000,
  sessions: smoke ? 5 : 50,
};

const rows = []; // scenario, variant, size, run, metric, value
const record = (scenario, variant, size, run, metric, value) => rows.push({ scenario, variant, size, run, metric, value });
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const summary = (xs) => ({ median: median(xs), min: Math.min(...xs), max: Math.max(...xs), n: xs.length });
const values = (filter) => rows.filter((r) => Object.entries(filter).every(([k, v]) => r[k] === v)).map((r) => r.value);

// Runs a command inside `ns` to its end, standard output discarded; returns
// the wall time in ms and its stderr. With `peak`, also its peak resident
// memory in KiB, through a small wrapper (the system's python3, which starts
// in a few ms) whose own start is then part of the time.
const RUSAGE = 'import resource, subprocess, sys\n' +
  'r = subprocess.run(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)\n' +
  'print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, r.returncode, file=sys.stderr)\n';
function measure(ns, file, args, { peak = false } = {}) {
  const [command, commandArgs] = peak ? ns.command('/usr/bin/python3', ['-c', RUSAGE, file, ...args]) : ns.command(file, args);
  const began = process.hrtime.bigint();
  const result = spawnSync(command, commandArgs, { encoding: 'utf8', stdio: ['ignore', 'ignore', 'pipe'], maxBuffer: 1 << 26 });
  const ms = Number(process.hrtime.bigint() - began) / 1e6;
  const lines = result.stderr.trim().split('\n');
  if (!peak) {
    if (result.status !== 0) throw new Error(`${file} ${args.join(' ')} failed: ${result.stderr}`);
    return { ms, stderr: result.stderr.trim() };
  }
  const [maxrss, code] = lines.at(-1).split(' ').map(Number);
  if (code !== 0) throw new Error(`${file} ${args.join(' ')} failed: ${result.stderr}`);
  return { ms, maxrssKiB: maxrss, stderr: lines.slice(0, -1).join('\n') };
}

function runIn(ns, file, args) {
  const [command, commandArgs] = ns.command(file, args);
  const result = spawnSync(command, commandArgs, { encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`${file} ${args.join(' ')} failed: ${result.stderr}`);
  return result.stdout;
}

const cpuSeconds = (pid) => {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100; // utime + stime, in clock ticks
};
const peakKiB = (pid) => Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

// The server's output goes to /dev/null: the measurements block this
// process, which could not drain a pipe meanwhile, and a server whose log
// lines fill a pipe stalls.
async function withServer(file, args, work) {
  const ns = await NetNs.create();
  const [command, commandArgs] = ns.command(file, args);
  const server = spawn(command, commandArgs, { stdio: 'ignore' });
  const exited = new Promise((r) => server.on('exit', r));
  try {
    ns.waitForEndpoint(60000);
    return await work(ns, server.pid);
  } finally {
    server.kill('SIGINT');
    await exited;
    ns.close();
  }
}

// 1. The client end to end against our server: ours, the floor, node-opcua.
async function clientEndToEnd() {
  await withServer(BIN, ['-server'], async (ns) => {
    for (let run = 0; run < sizes.runs; run++) {
      record('client', 'opcua-demo', 0, run, 'ms', measure(ns, BIN, ['-client']).ms);
      const floor = measure(ns, FLOOR, []);
      record('client', 'floor', 0, run, 'ms', floor.ms);
      for (const [phase, ms] of Object.entries(JSON.parse(floor.stderr.split('\n').at(-1)))) {
        record('client-phases', 'floor', 0, run, phase, ms);
      }
      record('client', 'node-opcua', 0, run, 'ms', measure(ns, process.execPath, [PEER_CLIENT, 'report']).ms);
    }
  });
}

// 2. Read throughput of ADC_Channel_0: our server against node-opcua's.
async function serverThroughput() {
  const servers = { 'opcua-demo': [BIN, ['-server']], 'node-opcua': [process.execPath, [PEER_SERVER, 'adc']] };
  for (let run = 0; run < sizes.throughputRuns; run++) {
    for (const [variant, [file, args]] of Object.entries(servers)) {
      await withServer(file, args, async (ns, pid) => {
        for (const [mode, count] of [['single', sizes.singleReads], ['batch', sizes.batchReads]]) {
          const cpuBefore = cpuSeconds(pid);
          const { reads, seconds } = JSON.parse(runIn(ns, LOAD, [mode, String(count)]));
          const cpu = cpuSeconds(pid) - cpuBefore;
          record(`reads-${mode}`, variant, count, run, 'reads_per_s', reads / seconds);
          record(`reads-${mode}`, variant, count, run, 'server_cpu_us_per_read', (cpu / reads) * 1e6);
        }
      });
    }
  }
}

// 3. The walk against wide and deep trees; 4. peak memory.
async function scaling() {
  for (const shape of ['wide', 'deep']) {
    for (const nodes of sizes.scaling) {
      await withServer(FIXTURE, [shape, String(nodes)], async (ns) => {
        record(`walk-${shape}`, 'opcua-demo', nodes, 0, 'ms', measure(ns, BIN, ['-client']).ms);
        record(`walk-${shape}`, 'opcua-demo', nodes, 0, 'peak_kib', measure(ns, BIN, ['-client'], { peak: true }).maxrssKiB);
      });
    }
  }
}

async function memory() {
  await withServer(BIN, ['-server'], async (ns, pid) => {
    await new Promise((r) => setTimeout(r, 1000));
    record('memory', 'server idle', 0, 0, 'peak_kib', peakKiB(pid));
    runIn(ns, LOAD, ['batch', String(sizes.memoryReads)]);
    record('memory', `server after ${sizes.memoryReads} reads`, sizes.memoryReads, 0, 'peak_kib', peakKiB(pid));
    const [command, commandArgs] = ns.command(LOAD, ['sessions', String(sizes.sessions)]);
    const holder = spawn(command, commandArgs, { stdio: ['pipe', 'pipe', 'inherit'] });
    await new Promise((r) => holder.stdout.once('data', r));
    record('memory', `server with ${sizes.sessions} sessions`, sizes.sessions, 0, 'peak_kib', peakKiB(pid));
    holder.stdin.end();
    await new Promise((r) => holder.on('close', r));
  });
  const largest = Math.max(...sizes.scaling);
  record('memory', `client on ${largest} nodes (wide)`, largest, 0, 'peak_kib',
    values({ scenario: 'walk-wide', size: largest, metric: 'peak_kib' })[0]);
}

await clientEndToEnd();
await serverThroughput();
await scaling();
await memory();

// Raw figures, the table and the plot.
writeFileSync(join(out, 'results.json'), JSON.stringify({ smoke, sizes, rows }, null, 1));
writeFileSync(join(out, 'results.csv'), ['scenario,variant,size,run,metric,value',
  ...rows.map((r) => [r.scenario, r.variant, r.size, r.run, r.metric, r.value].join(','))].join('\n') + '\n');

const fmt = (x, digits = 1) => x.toFixed(digits);
const range = (s, digits = 1) => `${fmt(s.median, digits)} (${fmt(s.min, digits)}–${fmt(s.max, digits)})`;
const table = [];
const ours = summary(values({ scenario: 'client', variant: 'opcua-demo' }));
const floor = summary(values({ scenario: 'client', variant: 'floor' }));
const peer = summary(values({ scenario: 'client', variant: 'node-opcua' }));
table.push('| Scenario | Measure | opcua-demo | Compared with | Ratio | Goal |', '|---|---|---|---|---|---|');
table.push(`| 1. client end to end | ms, median (min–max), n=${ours.n} | ${range(ours)} | floor ${range(floor)} | ours / floor = ${fmt(ours.median / floor.median, 2)} | ≤ 1.25 |`);
table.push(`| 1. client end to end | ms | ${range(ours)} | node-opcua ${range(peer)} | node-opcua / ours = ${fmt(peer.median / ours.median, 1)} | ≥ 20 |`);
for (const mode of ['single', 'batch']) {
  const a = summary(values({ scenario: `reads-${mode}`, variant: 'opcua-demo', metric: 'reads_per_s' }));
  const b = summary(values({ scenario: `reads-${mode}`, variant: 'node-opcua', metric: 'reads_per_s' }));
  const ca = summary(values({ scenario: `reads-${mode}`, variant: 'opcua-demo', metric: 'server_cpu_us_per_read' }));
  const cb = summary(values({ scenario: `reads-${mode}`, variant: 'node-opcua', metric: 'server_cpu_us_per_read' }));
  const label = mode === 'single' ? 'one read per request' : '1,000 reads per request';
  table.push(`| 2. server reads, ${label} | reads/s, n=${a.n} | ${range(a, 0)} | node-opcua ${range(b, 0)} | ours / node-opcua = ${fmt(a.median / b.median, 1)} | ≥ 5 |`);
  const cpuRatio = ca.median > 0 ? fmt(cb.median / ca.median, 1) : 'n/a (ours below the 10 ms tick)';
  table.push(`| 2. server reads, ${label} | server CPU µs per read | ${range(ca, 2)} | node-opcua ${range(cb, 2)} | node-opcua / ours = ${cpuRatio} | |`);
}
for (const shape of ['wide', 'deep']) {
  for (const nodes of sizes.scaling) {
    const ms = values({ scenario: `walk-${shape}`, size: nodes, metric: 'ms' })[0];
    const kib = values({ scenario: `walk-${shape}`, size: nodes, metric: 'peak_kib' })[0];
    table.push(`| 3. walk, ${shape}, ${nodes} nodes | ms; peak KiB | ${fmt(ms)}; ${kib} | | ${fmt((ms * 1000) / nodes, 1)} µs per node | linear |`);
  }
}
for (const r of rows.filter((row) => row.scenario === 'memory')) {
  table.push(`| 4. memory, ${r.variant} | peak resident KiB | ${r.value} | | | |`);
}
const phases = ['connect_ms', 'walk_ms', 'identity_ms', 'disconnect_ms']
  .map((phase) => `${phase.replace('_ms', '')} ${fmt(median(values({ scenario: 'client-phases', metric: phase })), 2)} ms`);
const browses = median(values({ scenario: 'client-phases', metric: 'browses' }));
const breakdown = `Floor client, median per phase: ${phases.join(', ')}; ${browses} browse round trips. ` +
  `Ours minus floor (output and the program's own work): ${fmt(ours.median - floor.median, 2)} ms.`;
writeFileSync(join(out, 'table.md'), `${table.join('\n')}\n\n${breakdown}\n`);
console.log(table.join('\n'));
console.log(`\n${breakdown}`);

const data = sizes.scaling.map((n) => [n, ...['wide', 'deep'].flatMap((shape) => [
  values({ scenario: `walk-${shape}`, size: n, metric: 'ms' })[0],
  values({ scenario: `walk-${shape}`, size: n, metric: 'peak_kib' })[0] / 1024])].join(' '));
writeFileSync(join(out, 'scaling.dat'), `# nodes wide_ms wide_MiB deep_ms deep_MiB\n${data.join('\n')}\n`);
const plot = spawnSync('gnuplot', [], {
  input: [
    'set terminal pngcairo size 1000,420 font ",10"',
    `set output "${join(out, 'scaling.png')}"`,
    'set multiplot layout 1,2 title "opcua-demo -client: the walk against wide and deep trees"',
    'set logscale xy', 'set grid', 'set key top left', 'set xlabel "nodes"',
    'set ylabel "time (ms)"',
    `plot "${join(out, 'scaling.dat')}" using 1:2 with linespoints title "wide", "" using 1:4 with linespoints title "deep"`,
    'set ylabel "peak resident memory (MiB)"',
    `plot "${join(out, 'scaling.dat')}" using 1:3 with linespoints title "wide", "" using 1:5 with linespoints title "deep"`,
    'unset multiplot',
  ].join('\n'),
  encoding: 'utf8',
});
if (plot.status !== 0) throw new Error(`gnuplot failed: ${plot.stderr}`);
console.log(`\nraw figures, table and plot in ${out}`);

// A benchmark program's standard output is its report alone: one quick benchmark of it, run with
// --benchmark_format=json as a script that reads the figures would run it, must print one JSON document
// with that benchmark's figures, whatever the code under measure logs meanwhile.
//
//   node report_is_json.mjs <benchmark program> <benchmark filter>
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { test } from 'node:test';

const [program, filter] = process.argv.slice(2);

test(`${program} --benchmark_filter=${filter} prints a JSON report`, () => {
  const run = spawnSync(program, [`--benchmark_filter=${filter}`, '--benchmark_format=json', '--benchmark_min_time=0.01'],
    { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024, stdio: ['ignore', 'pipe', 'pipe'] });
  assert.equal(run.status, 0, `exit ${run.status} ${run.signal ?? ''}\n${run.stderr}`);
  let report;
  assert.doesNotThrow(() => { report = JSON.parse(run.stdout); }, `standard output is not JSON:\n${run.stdout}`);
  assert.ok(report.benchmarks.length > 0, `no benchmark matched ${filter}`);
  for (const b of report.benchmarks) assert.ok(!b.error_occurred, `${b.name}: ${b.error_message}`);
});

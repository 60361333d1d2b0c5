// The measuring loop of the bridge benchmarks, shared by the bare round trip
// program and the real program's page: it only needs a function that makes
// one call and answers a promise.
//
// measure(call, {calls, batch, rounds, warmup}) answers
//   sequential: calls made one after the other, each timed on its own
//   concurrent: `rounds` times, `batch` calls started at once and awaited
//               together; latency runs from the start of the batch
(() => {
  "use strict";

  function percentile(sorted, p) {
    if (sorted.length === 0) return null;
    const index = Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1));
    return sorted[index];
  }

  function summary(latencies, elapsed) {
    const sorted = Float64Array.from(latencies).sort();
    const sum = latencies.reduce((a, b) => a + b, 0);
    return {
      n: latencies.length,
      p50_ms: percentile(sorted, 50),
      p99_ms: percentile(sorted, 99),
      mean_ms: sum / latencies.length,
      max_ms: sorted[sorted.length - 1],
      calls_per_s: (latencies.length / elapsed) * 1000,
    };
  }

  // The smallest step of performance.now() that the engine shows, so that a
  // reader can judge the percentiles (engines coarsen the clock).
  function clockStep() {
    let smallest = Infinity;
    for (let i = 0; i < 200; i++) {
      const a = performance.now();
      let b = performance.now();
      while (b === a) b = performance.now();
      smallest = Math.min(smallest, b - a);
    }
    return smallest;
  }

  async function measure(call, options = {}) {
    const calls = options.calls ?? 10000;
    const batch = options.batch ?? 1000;
    const rounds = options.rounds ?? 5;
    const warmup = options.warmup ?? 500;
    const first = await call();
    for (let i = 0; i < warmup; i++) await call();

    const latencies = new Array(calls);
    const start = performance.now();
    for (let i = 0; i < calls; i++) {
      const t0 = performance.now();
      await call();
      latencies[i] = performance.now() - t0;
    }
    const sequential = summary(latencies, performance.now() - start);

    const concurrentLatencies = [];
    const rates = [];
    for (let r = 0; r < rounds; r++) {
      const t0 = performance.now();
      await Promise.all(Array.from({ length: batch }, () =>
        call().then(() => concurrentLatencies.push(performance.now() - t0))));
      rates.push((batch / (performance.now() - t0)) * 1000);
    }
    // Throughput is the median round's, not a mean over latencies.
    const concurrent = summary(concurrentLatencies, 1);
    rates.sort((a, b) => a - b);
    concurrent.calls_per_s = rates[Math.floor(rates.length / 2)];
    concurrent.batch = batch;
    concurrent.rounds = rounds;

    return { answer: first, clock_step_ms: clockStep(), sequential, concurrent };
  }

  window.harrowlightBench = { measure };
})();

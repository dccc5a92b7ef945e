// Times `calls` sequential round trips of `call` (a function returning a
// promise), in the page itself, after untimed ones for `warmupMs`: a page
// just loaded shares its first seconds with the window's first frames and
// the runtime's own start-up, which is not what is being measured.
//
// WebKit coarsens performance.now() to whole milliseconds for pages that are
// not cross-origin isolated, which a single sub-millisecond round trip cannot
// be measured with. So each call is timed on its own (whole milliseconds:
// good for the tail) and the calls are also timed in consecutive batches of
// `batch` (the batch time over `batch` is the per-call time at a resolution
// of 1/batch ms: good for the median).
async function pellixMeasureRoundTrips(call, calls, batch, warmupMs) {
  const warmupEnd = performance.now() + warmupMs;
  do {
    await call();
  } while (performance.now() < warmupEnd);
  const single = new Float64Array(calls);
  const batches = [];
  const start = performance.now();
  let batchStart = start;
  for (let i = 0; i < calls; i++) {
    const t0 = performance.now();
    await call();
    const t1 = performance.now();
    single[i] = t1 - t0;
    if ((i + 1) % batch === 0) {
      batches.push((t1 - batchStart) / batch);
      batchStart = t1;
    }
  }
  const total = performance.now() - start;
  const quantile = (sorted, q) =>
      sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
  const sortedSingle = Array.from(single).sort((a, b) => a - b);
  const sortedBatches = batches.slice().sort((a, b) => a - b);
  return {
    calls,
    batch,
    total_ms: total,
    mean_ms: total / calls,
    batch_median_ms: quantile(sortedBatches, 0.5),
    batch_p99_ms: quantile(sortedBatches, 0.99),
    single_median_ms: quantile(sortedSingle, 0.5),
    single_p99_ms: quantile(sortedSingle, 0.99),
    single_max_ms: sortedSingle[sortedSingle.length - 1],
  };
}

// Times `calls` calls of a `mib` MiB body sent as a string argument and as
// bytes, alternately, through `invoke`; returns the median of each, in ms.
// The command is one no handler takes: the body is carried, decoded and
// refused, which is the crossing's cost and nothing else's.
async function pellixMeasurePayloads(invoke, mib, calls) {
  const size = mib * 1024 * 1024;
  const text = "x".repeat(size);
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i++) {
    bytes[i] = i & 255;
  }
  const string = [];
  const binary = [];
  const time = async (call) => {
    const t0 = performance.now();
    await call().catch(() => {});
    return performance.now() - t0;
  };
  for (let i = 0; i < calls; i++) {
    const stringCall = () => invoke("bench_payload", { body: text });
    const bytesCall = () => invoke("bench_payload", bytes);
    if (i % 2) {
      string.push(await time(stringCall));
      binary.push(await time(bytesCall));
    } else {
      binary.push(await time(bytesCall));
      string.push(await time(stringCall));
    }
  }
  const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
  return { mib, calls, string_ms: median(string), bytes_ms: median(binary) };
}

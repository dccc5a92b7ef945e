// Times Node's built-in URL parser over the same input files as url_bench.
//   node node_url.mjs FILE...   (JSON arrays of [input, base-or-null])
// Prints one line per file: "<file> ns_per_url=<n> urls=<count>".
import { readFileSync } from "node:fs";

for (const file of process.argv.slice(2)) {
  const entries = JSON.parse(readFileSync(file, "utf8"));
  const once = () => {
    let ok = 0;
    for (const [input, base] of entries) {
      try {
        const url = base === null ? new URL(input) : new URL(input, base);
        ok += url.href.length > 0 ? 1 : 0;
      } catch {
        // failures are part of the workload
      }
    }
    return ok;
  };
  // Warm up, then run until at least a second has passed.
  for (let i = 0; i < 3; ++i) once();
  let rounds = 0;
  const start = process.hrtime.bigint();
  let elapsed = 0n;
  while (elapsed < 1_000_000_000n || rounds < 5) {
    once();
    ++rounds;
    elapsed = process.hrtime.bigint() - start;
  }
  const ns = Number(elapsed) / (rounds * entries.length);
  console.log(`${file} ns_per_url=${ns.toFixed(1)} urls=${entries.length}`);
}

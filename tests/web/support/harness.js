// Shared pieces of the page tests: the browser, the loopback server that
// serves www/ the way the shell's local origin does, and the artifact folder.

import { accessSync, constants, mkdirSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '..', '..', '..');
export const wwwRoot = path.join(repoRoot, 'www');

// Debian's Chromium, never a downloaded one: CHROMIUM names it explicitly,
// otherwise the first chromium on PATH.
export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH ?? '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir || '.', name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch {
        // not here; keep looking
      }
    }
  }
  throw new Error('no chromium on PATH; install it (scripts/setup) or set CHROMIUM');
}

// Headless and offline: nothing but the test's own loopback server is
// contacted. playwright-core adds --no-sandbox itself, which root needs.
export function launchBrowser() {
  return chromium.launch({
    executablePath: findChromium(),
    headless: true,
    args: [
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--disable-quic',
    ],
  });
}

export function artifactsDir() {
  const dir = process.env.PELLIX_WEB_ARTIFACTS || path.join(repoRoot, 'build', 'web');
  mkdirSync(dir, { recursive: true });
  return dir;
}

const contentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
};

// Serves the packaged files of www/ on 127.0.0.1 with a free port. Like the
// shell's local origin, any path that names no file gets index.html, and no
// content-security header is sent. Every request path is recorded so tests
// can tell what the page loaded.
export async function startServer(root = wwwRoot) {
  const requests = [];
  const server = createServer((req, res) => {
    const { pathname } = new URL(req.url, 'http://127.0.0.1');
    requests.push(pathname);
    const name = path.posix.normalize(decodeURIComponent(pathname)).replace(/^\/+/, '');
    let file = path.join(root, name);
    if (!file.startsWith(root + path.sep) || !contentTypes[path.extname(file)]) {
      file = path.join(root, 'index.html');
    }
    let body;
    try {
      body = readFileSync(file);
    } catch {
      file = path.join(root, 'index.html');
      body = readFileSync(file);
    }
    res.writeHead(200, {
      'Content-Type': contentTypes[path.extname(file)],
      'Cache-Control': 'no-store',
    });
    res.end(body);
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    requests,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(resolve);
      }),
  };
}

// The shell injects its command bridge before any page script runs; this
// stands in for it with canned replies and records every call in
// window.__bridgeCalls. A reply is { result } or { error }; a command with
// no reply rejects with the shell's refusal text.
export function fakeBridgeScript(replies = {}) {
  return {
    content: `(() => {
      const replies = ${JSON.stringify(replies)};
      const calls = [];
      Object.defineProperty(window, '__bridgeCalls', { value: calls });
      window.__PELLIX__ = Object.freeze({
        core: Object.freeze({
          invoke(command, args) {
            calls.push(args === undefined ? [command] : [command, args]);
            const reply = replies[command];
            if (reply === undefined) return Promise.reject('Command ' + command + ' not allowed by ACL');
            return 'error' in reply ? Promise.reject(reply.error) : Promise.resolve(reply.result);
          },
        }),
      });
    })();`,
  };
}

// A stand-in for the shell's bridge whose answers come from the test itself,
// in Node: answer(command, args) returns (or resolves to) { result } or
// { error }, and may hold its answer back until the test lets it go, so
// calls can be settled in any order. Each call is recorded as
// { command, args?, plain }: args only when the page passed a second
// argument, plain when invoke was called as a plain function. In the page,
// window.__bridgeState counts the calls started and settled; a call counts
// as settled before the page's own handlers of its result run. The global is
// left replaceable so a test can swap it after the page has loaded.
export async function installAnsweringBridge(context, answer) {
  const calls = [];
  await context.exposeBinding('__answerBridgeCall', async (_source, call) => {
    calls.push(call);
    const { command, args } = call;
    return answer(command, args);
  });
  await context.addInitScript({
    content: `(() => {
      "use strict";
      const state = { started: 0, settled: 0 };
      Object.defineProperty(window, '__bridgeState', { value: state });
      function invoke(command, args) {
        const call = { command, plain: this === undefined };
        if (arguments.length > 1) call.args = args;
        state.started += 1;
        const settled = window.__answerBridgeCall(call).then((reply) =>
          'error' in reply ? Promise.reject(reply.error) : reply.result);
        settled.then(
          () => { state.settled += 1; },
          () => { state.settled += 1; },
        );
        return settled;
      }
      window.__PELLIX__ = { core: { invoke } };
    })();`,
  });
  return calls;
}

// Waits until the page has started at least `count` bridge calls and every
// call it started has settled.
export function bridgeIdle(page, count = 0) {
  return page.waitForFunction(
    (n) => window.__bridgeState.started >= n && window.__bridgeState.started === window.__bridgeState.settled,
    count,
  );
}

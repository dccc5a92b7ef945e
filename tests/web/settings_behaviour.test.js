// What the settings page's script does in Debian's Chromium, with a stand-in
// for the shell's bridge that answers from the test: what each button sends,
// what each answer shows and in which colour, what the page fills in at
// load, how overlapping calls end, and what the page says outside the shell.

import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { artifactsDir, bridgeIdle, installAnsweringBridge, launchBrowser, startServer } from './support/harness.js';

const NO_BRIDGE = 'Open this page inside Pellix Desktop to change settings.';
const CHECKING = 'Checking the update channel\u2026';
const DEFAULT_TOKEN_PLACEHOLDER = 'Leave blank when nothing is stored';
const STORED_TOKEN_PLACEHOLDER = 'A token is stored in the keychain';
const STATUS_LINES = ['server-status', 'credential-status', 'updates-status', 'bridge-status'];
// Text colours of the light scheme: normal text and errors.
const FG = 'rgb(23, 23, 23)';
const DANGER = 'rgb(185, 28, 28)';

let browser;
let server;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

function notFound(command) {
  return { error: `Command ${command} not found` };
}

// A shell that has nothing stored: no server URL, no token; every other
// command has to be given by the test.
function answersFrom(replies) {
  const all = {
    get_server_url: { result: null },
    get_secure_value: { result: null },
    ...replies,
  };
  return (command, args) => {
    const reply = all[command];
    if (reply === undefined) return notFound(command);
    return typeof reply === 'function' ? reply(args) : reply;
  };
}

// A page in a fresh browser context. bridge: an answer function for the
// stand-in bridge, or a script that sets up the globals the page finds
// (none at all by default).
async function openPage({ answer, setup, colorScheme = 'light', width = 800, height = 900 } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, colorScheme });
  let calls = null;
  if (answer) calls = await installAnsweringBridge(context, answer);
  if (setup) await context.addInitScript({ content: setup });
  const page = await context.newPage();
  const documents = [];
  page.on('request', (request) => {
    if (request.resourceType() === 'document') documents.push(request.url());
  });
  await page.goto(server.origin + '/');
  // Marks this document, so a reload (a form submitted the browser's way)
  // shows up as the mark's absence.
  await page.evaluate(() => {
    window.__sameDocument = true;
  });
  if (answer) await bridgeIdle(page, 2);
  return { page, calls, documents, close: () => context.close() };
}

// What a user sees of the page's state: every status line (text, error
// class, colour), the two fields and the token placeholder.
function snapshot(page) {
  return page.evaluate((ids) => {
    const lines = {};
    for (const id of ids) {
      const line = document.getElementById(id);
      lines[id] = {
        text: line.textContent,
        error: line.classList.contains('error'),
        color: getComputedStyle(line).color,
      };
    }
    return {
      lines,
      serverUrl: document.getElementById('server-url').value,
      token: document.getElementById('credential-value').value,
      tokenPlaceholder: document.getElementById('credential-value').placeholder,
      sameDocument: window.__sameDocument === true,
      disabledButtons: [...document.querySelectorAll('button')].filter((b) => b.disabled).length,
    };
  }, STATUS_LINES);
}

// The expected status lines: { id: [text, isError] } for the lines named,
// empty and normal for the rest.
function lines(shown = {}) {
  return Object.fromEntries(
    STATUS_LINES.map((id) => {
      const [text, error] = shown[id] ?? ['', false];
      return [id, { text, error, color: error ? DANGER : FG }];
    }),
  );
}

function press(page, name) {
  return page.getByRole('button', { name, exact: true }).click();
}

// Presses a button and waits until the call it starts has settled.
async function pressAndSettle(page, name) {
  const started = await page.evaluate(() => window.__bridgeState.started);
  await press(page, name);
  await bridgeIdle(page, started + 1);
}

describe('each action: what it sends and what it shows', () => {
  const typed = {
    // Sent as the field holds it: a typed URL field keeps blanks around
    // the text (only a script-set value is trimmed), and the shell trims.
    url: '  HTTPS://ERP.Example.com/erp/  ',
    urlValue: '  HTTPS://ERP.Example.com/erp/  ',
    token: 's3cr\u00e9t token \u{1F511}',
  };
  const cases = [
    {
      name: 'Connect: the normalised URL replaces the typed one',
      button: 'Connect',
      reply: { result: 'https://erp.example.com/erp' },
      sent: { command: 'set_server_url', args: { serverUrl: typed.urlValue } },
      shown: { 'server-status': ['Connected. The main window now shows your server.', false] },
      serverUrl: 'https://erp.example.com/erp',
    },
    {
      name: 'Connect refused by the shell: its text verbatim, the typed URL kept',
      button: 'Connect',
      url: 'ftp://files.example.com',
      reply: { error: 'Server URL must start with http:// or https:// (got ftp://)' },
      sent: { command: 'set_server_url', args: { serverUrl: 'ftp://files.example.com' } },
      shown: { 'server-status': ['Server URL must start with http:// or https:// (got ftp://)', true] },
      serverUrl: 'ftp://files.example.com',
    },
    {
      name: 'Connect refused by the permission layer',
      button: 'Connect',
      reply: { error: 'Command set_server_url not allowed by ACL' },
      sent: { command: 'set_server_url', args: { serverUrl: typed.urlValue } },
      shown: { 'server-status': ['Command set_server_url not allowed by ACL', true] },
      serverUrl: typed.urlValue,
    },
    {
      name: 'Print: sent with the command name alone',
      button: 'Print main window',
      reply: { result: null },
      sent: { command: 'print_main_window' },
      shown: { 'server-status': ['Sent the main window to the print dialog.', false] },
    },
    {
      name: 'Print without a main window',
      button: 'Print main window',
      reply: { error: 'Main window is not available' },
      sent: { command: 'print_main_window' },
      shown: { 'server-status': ['Main window is not available', true] },
    },
    {
      name: 'Store: the token as typed; the field is emptied, the placeholder stays',
      button: 'Store in keychain',
      reply: { result: null },
      sent: { command: 'set_secure_value', args: { key: 'access_token', value: typed.token } },
      shown: { 'credential-status': ['Stored in the OS keychain.', false] },
      token: '',
    },
    {
      name: 'Store with an empty field sends an empty value',
      button: 'Store in keychain',
      tokenTyped: '',
      reply: { result: null },
      sent: { command: 'set_secure_value', args: { key: 'access_token', value: '' } },
      shown: { 'credential-status': ['Stored in the OS keychain.', false] },
      token: '',
    },
    {
      name: 'Store refused: the typed token stays in the field',
      button: 'Store in keychain',
      reply: { error: 'Value is too large to store (max 8192 bytes)' },
      sent: { command: 'set_secure_value', args: { key: 'access_token', value: typed.token } },
      shown: { 'credential-status': ['Value is too large to store (max 8192 bytes)', true] },
    },
    {
      name: 'Store while the commands are missing',
      button: 'Store in keychain',
      reply: notFound('set_secure_value'),
      sent: { command: 'set_secure_value', args: { key: 'access_token', value: typed.token } },
      shown: { 'credential-status': ['Command set_secure_value not found', true] },
    },
    {
      name: 'Remove: the field and its placeholder stay as they are',
      button: 'Remove',
      reply: { result: null },
      sent: { command: 'delete_secure_value', args: { key: 'access_token' } },
      shown: { 'credential-status': ['Removed from the OS keychain.', false] },
    },
    {
      name: 'Remove with the credential store out of reach',
      button: 'Remove',
      reply: { error: 'The name org.freedesktop.secrets was not provided by any .service files' },
      sent: { command: 'delete_secure_value', args: { key: 'access_token' } },
      shown: {
        'credential-status': ['The name org.freedesktop.secrets was not provided by any .service files', true],
      },
    },
    {
      name: 'Update installed',
      button: 'Check and install updates',
      reply: { result: '0.2.0' },
      sent: { command: 'install_available_update' },
      shown: { 'updates-status': ['Update 0.2.0 installed; the app is relaunching.', false] },
    },
    {
      name: 'No update offered (null)',
      button: 'Check and install updates',
      reply: { result: null },
      sent: { command: 'install_available_update' },
      shown: { 'updates-status': ['No update available.', false] },
    },
    {
      name: 'No update offered (empty version)',
      button: 'Check and install updates',
      reply: { result: '' },
      sent: { command: 'install_available_update' },
      shown: { 'updates-status': ['No update available.', false] },
    },
    {
      name: 'Update check failed: the updater text replaces the progress line',
      button: 'Check and install updates',
      reply: { error: 'the signature of the update does not match the configured public key' },
      sent: { command: 'install_available_update' },
      shown: { 'updates-status': ['the signature of the update does not match the configured public key', true] },
    },
  ];

  for (const c of cases) {
    test(c.name, async () => {
      const command = c.sent.command;
      const { page, calls, documents, close } = await openPage({ answer: answersFrom({ [command]: c.reply }) });
      try {
        await page.fill('#server-url', c.url ?? typed.url);
        await page.fill('#credential-value', c.tokenTyped ?? typed.token);
        const atLoad = calls.length;
        await press(page, c.button);
        await bridgeIdle(page, atLoad + 1);

        assert.deepEqual(calls.slice(atLoad), [{ ...c.sent, plain: true }]);
        assert.deepEqual(await snapshot(page), {
          lines: lines(c.shown),
          serverUrl: c.serverUrl ?? (c.url ?? typed.urlValue),
          token: c.token ?? (c.tokenTyped ?? typed.token),
          tokenPlaceholder: DEFAULT_TOKEN_PLACEHOLDER,
          sameDocument: true,
          disabledButtons: 0,
        });
        assert.equal(documents.length, 1, 'the page was not reloaded');
      } finally {
        await close();
      }
    });
  }

  test('a later message replaces an earlier one, and clears its error colour', async () => {
    let printReply = { error: 'Main window is not available' };
    let updateReply = { error: 'error sending request for url (https://downloads.pellix.example/)' };
    const { page, calls, close } = await openPage({
      answer: answersFrom({
        print_main_window: () => printReply,
        install_available_update: () => updateReply,
      }),
    });
    try {
      await press(page, 'Print main window');
      await press(page, 'Check and install updates');
      await bridgeIdle(page, calls.length);
      assert.deepEqual((await snapshot(page)).lines, lines({
        'server-status': ['Main window is not available', true],
        'updates-status': ['error sending request for url (https://downloads.pellix.example/)', true],
      }));

      printReply = { result: null };
      updateReply = { result: null };
      await press(page, 'Print main window');
      await press(page, 'Check and install updates');
      await bridgeIdle(page, calls.length);
      assert.deepEqual((await snapshot(page)).lines, lines({
        'server-status': ['Sent the main window to the print dialog.', false],
        'updates-status': ['No update available.', false],
      }));
    } finally {
      await close();
    }
  });
});

describe('page load', () => {
  // What the shell answers at load, and what the page shows for it. The
  // page never says anything about a failure at load.
  const cases = [
    {
      name: 'a server URL and a stored token',
      serverUrl: { result: 'https://erp.example.com' },
      token: { result: 'a-stored-token' },
      field: 'https://erp.example.com',
      placeholder: STORED_TOKEN_PLACEHOLDER,
    },
    {
      name: 'a server URL that does not parse is shown all the same',
      serverUrl: { result: 'intranet' },
      token: { result: null },
      field: 'intranet',
      placeholder: DEFAULT_TOKEN_PLACEHOLDER,
    },
    {
      name: 'nothing stored',
      serverUrl: { result: null },
      token: { result: null },
      field: '',
      placeholder: DEFAULT_TOKEN_PLACEHOLDER,
    },
    {
      name: 'empty texts count as nothing',
      serverUrl: { result: '' },
      token: { result: '' },
      field: '',
      placeholder: DEFAULT_TOKEN_PLACEHOLDER,
    },
    {
      name: 'both calls fail: nothing is said',
      serverUrl: { error: 'Command get_server_url not allowed by ACL' },
      token: { error: 'Cannot create an item in a locked collection' },
      field: '',
      placeholder: DEFAULT_TOKEN_PLACEHOLDER,
    },
    {
      name: 'a failed URL does not stop the token check',
      serverUrl: { error: 'Command get_server_url not found' },
      token: { result: 'a-stored-token' },
      field: '',
      placeholder: STORED_TOKEN_PLACEHOLDER,
    },
    {
      name: 'a failed token check keeps the URL',
      serverUrl: { result: 'http://localhost:8080' },
      token: notFound('get_secure_value'),
      field: 'http://localhost:8080',
      placeholder: DEFAULT_TOKEN_PLACEHOLDER,
    },
  ];

  for (const c of cases) {
    test(c.name, async () => {
      const { page, calls, close } = await openPage({
        answer: answersFrom({ get_server_url: c.serverUrl, get_secure_value: c.token }),
      });
      try {
        assert.deepEqual(calls, [
          { command: 'get_server_url', plain: true },
          { command: 'get_secure_value', args: { key: 'access_token' }, plain: true },
        ]);
        assert.deepEqual(await snapshot(page), {
          lines: lines(),
          serverUrl: c.field,
          token: '',
          tokenPlaceholder: c.placeholder,
          sameDocument: true,
          disabledButtons: 0,
        });
        // The token itself never reaches the document.
        if (c.token.result) assert.ok(!(await page.content()).includes(c.token.result));
      } finally {
        await close();
      }
    });
  }

  test('the token is asked for only once the server URL has been answered', async () => {
    let answerUrl;
    const urlAnswered = new Promise((resolve) => {
      answerUrl = resolve;
    });
    const context = await browser.newContext();
    try {
      const calls = await installAnsweringBridge(
        context,
        answersFrom({ get_server_url: () => urlAnswered, get_secure_value: { result: 'tok' } }),
      );
      const page = await context.newPage();
      await page.goto(server.origin + '/');
      await page.waitForFunction(() => window.__bridgeState.started === 1);
      // The first call is still open; a second one would have started by now
      // had the page not waited, since it needs nothing but a turn.
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
      assert.deepEqual(
        calls.map((c) => c.command),
        ['get_server_url'],
      );
      answerUrl({ result: 'https://erp.example.com' });
      await bridgeIdle(page, 2);
      assert.deepEqual(
        calls.map((c) => c.command),
        ['get_server_url', 'get_secure_value'],
      );
      const state = await snapshot(page);
      assert.equal(state.serverUrl, 'https://erp.example.com');
      assert.equal(state.tokenPlaceholder, STORED_TOKEN_PLACEHOLDER);
    } finally {
      await context.close();
    }
  });

  test('the stored-token placeholder appears only after a reload', async () => {
    // A keychain that keeps its entry across reloads of the page.
    let stored = null;
    const { page, calls, close } = await openPage({
      answer: answersFrom({
        get_secure_value: () => ({ result: stored }),
        set_secure_value: ({ value }) => {
          stored = value;
          return { result: null };
        },
        delete_secure_value: () => {
          stored = null;
          return { result: null };
        },
      }),
    });
    const reload = async () => {
      const before = calls.length;
      await page.reload();
      await bridgeIdle(page, 2);
      assert.equal(calls.length - before, 2);
      return snapshot(page);
    };
    try {
      await page.fill('#credential-value', 'token-1');
      await pressAndSettle(page, 'Store in keychain');
      let state = await snapshot(page);
      assert.equal(stored, 'token-1');
      assert.deepEqual([state.token, state.tokenPlaceholder], ['', DEFAULT_TOKEN_PLACEHOLDER]);

      state = await reload();
      assert.deepEqual([state.token, state.tokenPlaceholder], ['', STORED_TOKEN_PLACEHOLDER]);
      assert.deepEqual(state.lines, lines(), 'a fresh page says nothing');

      // Removing changes neither field nor placeholder until the next load.
      await pressAndSettle(page, 'Remove');
      state = await snapshot(page);
      assert.equal(stored, null);
      assert.deepEqual([state.token, state.tokenPlaceholder], ['', STORED_TOKEN_PLACEHOLDER]);
      state = await reload();
      assert.equal(state.tokenPlaceholder, DEFAULT_TOKEN_PLACEHOLDER);

      // An empty token is stored as an empty value, and counts as none.
      await pressAndSettle(page, 'Store in keychain');
      assert.equal(stored, '');
      state = await reload();
      assert.equal(state.tokenPlaceholder, DEFAULT_TOKEN_PLACEHOLDER);
    } finally {
      await close();
    }
  });
});

describe('calls in flight', () => {
  // A bridge whose answers the test gives out one by one: every call waits
  // until the test settles it.
  function heldAnswers() {
    const open = [];
    const answer = answersFrom({
      set_server_url: () => new Promise((resolve) => open.push({ command: 'set_server_url', resolve })),
      print_main_window: () => new Promise((resolve) => open.push({ command: 'print_main_window', resolve })),
      install_available_update: () =>
        new Promise((resolve) => open.push({ command: 'install_available_update', resolve })),
    });
    return { open, answer };
  }

  const cases = [
    {
      name: 'Connect finishes after Print: its error stays',
      order: [
        ['print_main_window', { result: null }],
        ['set_server_url', { error: 'Server URL must start with http:// or https:// (got ftp://)' }],
      ],
      shown: { 'server-status': ['Server URL must start with http:// or https:// (got ftp://)', true] },
      typed: 'ftp://files.example.com',
      serverUrl: 'ftp://files.example.com',
    },
    {
      name: 'Print finishes after Connect: its success stays, in the normal colour',
      order: [
        ['set_server_url', { error: 'Server URL must start with http:// or https:// (got ftp://)' }],
        ['print_main_window', { result: null }],
      ],
      shown: { 'server-status': ['Sent the main window to the print dialog.', false] },
      typed: 'ftp://files.example.com',
      serverUrl: 'ftp://files.example.com',
    },
    {
      name: 'a success that finishes last puts its URL into the field',
      order: [
        ['print_main_window', { error: 'Main window is not available' }],
        ['set_server_url', { result: 'http://erp.example:8080' }],
      ],
      shown: { 'server-status': ['Connected. The main window now shows your server.', false] },
      typed: 'HTTP://ERP.example:8080/',
      serverUrl: 'http://erp.example:8080',
    },
  ];

  for (const c of cases) {
    test(c.name, async () => {
      const { open, answer } = heldAnswers();
      const { page, calls, close } = await openPage({ answer });
      try {
        await page.fill('#server-url', c.typed);
        await press(page, 'Connect');
        await press(page, 'Print main window');
        await page.waitForFunction(() => window.__bridgeState.started === 4);
        // Nothing is disabled while the calls run.
        assert.equal((await snapshot(page)).disabledButtons, 0);
        for (const [command, reply] of c.order) {
          const index = open.findIndex((call) => call.command === command);
          open.splice(index, 1)[0].resolve(reply);
        }
        await bridgeIdle(page, 4);
        const state = await snapshot(page);
        assert.deepEqual(state.lines, lines(c.shown));
        assert.equal(state.serverUrl, c.serverUrl);
        assert.deepEqual(
          calls.slice(2).map((call) => call.command),
          ['set_server_url', 'print_main_window'],
        );
      } finally {
        await close();
      }
    });
  }

  test('the update button pressed twice: two checks, the later answer wins', async () => {
    const { open, answer } = heldAnswers();
    const { page, calls, close } = await openPage({ answer });
    try {
      await press(page, 'Check and install updates');
      await press(page, 'Check and install updates');
      await page.waitForFunction(() => window.__bridgeState.started === 4);
      let state = await snapshot(page);
      assert.deepEqual(state.lines, lines({ 'updates-status': [CHECKING, false] }));
      assert.equal(state.disabledButtons, 0);
      assert.deepEqual(
        calls.slice(2).map((call) => call.command),
        ['install_available_update', 'install_available_update'],
      );

      // The second check answers first; the first one's answer is the last.
      open[1].resolve({ result: '0.3.0' });
      await page.waitForFunction(() => window.__bridgeState.settled === 3);
      state = await snapshot(page);
      assert.deepEqual(state.lines, lines({ 'updates-status': ['Update 0.3.0 installed; the app is relaunching.', false] }));
      open[0].resolve({ result: null });
      await bridgeIdle(page, 4);
      state = await snapshot(page);
      assert.deepEqual(state.lines, lines({ 'updates-status': ['No update available.', false] }));
    } finally {
      await close();
    }
  });

  test('pressing the update button again shows the progress line in the normal colour', async () => {
    const { open, answer } = heldAnswers();
    const { page, close } = await openPage({ answer });
    try {
      await press(page, 'Check and install updates');
      await page.waitForFunction(() => window.__bridgeState.started === 3);
      open.shift().resolve({ error: 'Could not fetch a valid release JSON from the remote' });
      await bridgeIdle(page, 3);
      assert.deepEqual(
        (await snapshot(page)).lines,
        lines({ 'updates-status': ['Could not fetch a valid release JSON from the remote', true] }),
      );
      await press(page, 'Check and install updates');
      await page.waitForFunction(() => window.__bridgeState.started === 4);
      assert.deepEqual((await snapshot(page)).lines, lines({ 'updates-status': [CHECKING, false] }));
    } finally {
      await close();
    }
  });
});

describe('outside the shell', () => {
  // How the page can find itself without a usable bridge.
  const absences = [
    { name: 'no bridge global', setup: '' },
    { name: 'a bridge global without its core member', setup: 'window.__PELLIX__ = {};' },
    { name: 'a core member without invoke', setup: 'window.__PELLIX__ = { core: {} };' },
  ];
  const alert = { 'bridge-status': [NO_BRIDGE, true] };
  // Each action, and what the page shows for it besides the alert.
  const actions = [
    { button: 'Connect', shown: alert },
    { button: 'Print main window', shown: alert },
    { button: 'Store in keychain', shown: alert },
    { button: 'Remove', shown: alert },
    { button: 'Check and install updates', shown: { ...alert, 'updates-status': [CHECKING, false] } },
  ];

  for (const absence of absences) {
    test(`${absence.name}: the alert at load and on every action`, async () => {
      const { page, documents, close } = await openPage({ setup: absence.setup || undefined });
      try {
        const typed = { serverUrl: 'https://erp.example.com', token: 'typed-token' };
        assert.deepEqual(await snapshot(page), {
          lines: lines(alert),
          serverUrl: '',
          token: '',
          tokenPlaceholder: DEFAULT_TOKEN_PLACEHOLDER,
          sameDocument: true,
          disabledButtons: 0,
        });
        await page.fill('#server-url', typed.serverUrl);
        await page.fill('#credential-value', typed.token);
        for (const { button, shown } of actions) {
          // Every line cleared first, so each press has to bring the alert back.
          await page.evaluate((ids) => {
            for (const id of ids) {
              const line = document.getElementById(id);
              line.textContent = '';
              line.classList.remove('error');
            }
          }, STATUS_LINES);
          await press(page, button);
          await page.waitForFunction((text) => document.getElementById('bridge-status').textContent === text, NO_BRIDGE);
          assert.deepEqual(
            await snapshot(page),
            {
              lines: lines(shown),
              serverUrl: typed.serverUrl,
              token: typed.token,
              tokenPlaceholder: DEFAULT_TOKEN_PLACEHOLDER,
              sameDocument: true,
              disabledButtons: 0,
            },
            button,
          );
        }
        assert.equal(documents.length, 1, 'Connect did not submit the form the browser way');
      } finally {
        await close();
      }
    });
  }

  test('a bridge that turns up after load is not used', async () => {
    const { page, close } = await openPage();
    try {
      await page.evaluate(() => {
        window.__lateCalls = [];
        window.__PELLIX__ = {
          core: {
            invoke: (command) => {
              window.__lateCalls.push(command);
              return Promise.resolve(null);
            },
          },
        };
      });
      await page.evaluate(() => {
        document.getElementById('bridge-status').textContent = '';
      });
      await press(page, 'Print main window');
      await page.waitForFunction((text) => document.getElementById('bridge-status').textContent === text, NO_BRIDGE);
      assert.deepEqual(await page.evaluate(() => window.__lateCalls), []);
      assert.equal((await snapshot(page)).lines['server-status'].text, '');
    } finally {
      await close();
    }
  });

  test('a bridge replaced after load does not take the calls', async () => {
    const { page, calls, close } = await openPage({ answer: answersFrom({ print_main_window: { result: null } }) });
    try {
      await page.evaluate(() => {
        window.__otherCalls = [];
        window.__PELLIX__ = {
          core: {
            invoke: (command) => {
              window.__otherCalls.push(command);
              return Promise.reject('the wrong bridge');
            },
          },
        };
      });
      await press(page, 'Print main window');
      await bridgeIdle(page, 3);
      assert.deepEqual(await page.evaluate(() => window.__otherCalls), []);
      assert.equal(calls.at(-1).command, 'print_main_window');
      assert.deepEqual((await snapshot(page)).lines, lines({
        'server-status': ['Sent the main window to the print dialog.', false],
      }));
    } finally {
      await close();
    }
  });
});

describe('messages below the fold', () => {
  // The window cut just below each button: its answer would appear out of
  // sight unless the page brings it into view.
  const cases = [
    { button: 'Store in keychain', line: 'credential-status', answer: { set_secure_value: { result: null } } },
    { button: 'Check and install updates', line: 'updates-status', answer: { install_available_update: { result: null } } },
    { button: 'Remove', line: 'bridge-status', outside: true },
  ];

  for (const c of cases) {
    test(`${c.button}${c.outside ? ' outside the shell' : ''}: ${c.line} is scrolled into view`, async () => {
      const { page, close } = await openPage(c.outside ? { height: 400 } : { answer: answersFrom(c.answer), height: 400 });
      try {
        assert.equal(await page.evaluate(() => scrollY), 0, 'the page opens at its top');
        const buttonBottom = await page.getByRole('button', { name: c.button, exact: true }).evaluate(
          (button) => button.getBoundingClientRect().bottom + scrollY,
        );
        await page.setViewportSize({ width: 800, height: Math.ceil(buttonBottom) + 4 });
        await page.evaluate(() => scrollTo(0, 0));
        const lineBox = () =>
          page.evaluate((id) => {
            const r = document.getElementById(id).getBoundingClientRect();
            return { top: r.top, bottom: r.bottom, viewport: innerHeight };
          }, c.line);
        const before = await lineBox();
        assert.ok(before.bottom > before.viewport, 'the line starts out of sight');

        await press(page, c.button);
        await page.waitForFunction((id) => document.getElementById(id).textContent !== '', c.line);
        if (!c.outside) await bridgeIdle(page, 3);
        const after = await lineBox();
        // Scrolling goes by whole pixels; the line's box need not.
        assert.ok(after.top >= 0 && after.bottom < after.viewport + 1, JSON.stringify(after));
      } finally {
        await close();
      }
    });
  }
});

describe('screenshots with messages shown', () => {
  // One page with a success and an error, one opened outside the shell;
  // each in both schemes, at the main window's width and a phone's.
  test('light and dark, wide and narrow', async () => {
    const dir = artifactsDir();
    for (const colorScheme of ['light', 'dark']) {
      for (const [suffix, width] of [['', 800], ['-narrow', 360]]) {
        const shell = await openPage({
          colorScheme,
          width,
          answer: answersFrom({
            get_server_url: { result: 'https://erp.example.com' },
            set_server_url: { result: 'https://erp.example.com' },
            set_secure_value: { error: 'Value is too large to store (max 8192 bytes)' },
            install_available_update: { result: null },
          }),
        });
        try {
          const { page } = shell;
          await press(page, 'Connect');
          await page.fill('#credential-value', 'x'.repeat(40));
          await press(page, 'Store in keychain');
          await press(page, 'Check and install updates');
          await bridgeIdle(page, 5);
          const state = await snapshot(page);
          assert.equal(state.lines['credential-status'].error, true);
          await page.screenshot({ path: path.join(dir, `settings-messages-${colorScheme}${suffix}.png`), fullPage: true });
        } finally {
          await shell.close();
        }

        const outside = await openPage({ colorScheme, width });
        try {
          await press(outside.page, 'Check and install updates');
          await outside.page.screenshot({
            path: path.join(dir, `settings-outside-${colorScheme}${suffix}.png`),
            fullPage: true,
          });
        } finally {
          await outside.close();
        }
      }
    }
  });
});

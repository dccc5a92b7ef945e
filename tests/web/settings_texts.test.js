// The settings page in the user's language: the shell answers texts.js with
// its catalogue for the language in force, and the page shows its texts and
// the lines it writes itself in that language, with <html lang> to match.
// Texts the catalogue lacks, and whatever the shell's commands answer, are
// shown as they come. Outside the shell (the packaged texts.js) it is English.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { bridgeIdle, installAnsweringBridge, launchBrowser, startServer } from './support/harness.js';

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

const GERMAN = {
  lang: 'de',
  texts: {
    'Server URL': 'Server-Adresse',
    Connect: 'Verbinden',
    'Pellix Desktop \u2014 Server settings': 'Pellix Desktop \u2014 Servereinstellungen',
    'Leave blank when nothing is stored': 'Leer lassen, wenn nichts gespeichert ist',
    'Use https:// for a production server. http:// works for localhost and private networks.':
      'Verwenden Sie https:// f\u00fcr einen Produktivserver.',
    'Connected. The main window now shows your server.': 'Verbunden.',
    'Update {0} installed; the app is relaunching.': 'Aktualisierung {0} wurde installiert.',
  },
};

async function openPage(catalogue, answer) {
  const context = await browser.newContext({ viewport: { width: 800, height: 900 } });
  if (catalogue !== undefined) {
    await context.route('**/texts.js', (route) =>
      route.fulfill({
        contentType: 'text/javascript; charset=utf-8',
        // As the shell writes it: hidden until the page has its texts.
        body:
          `"use strict";\nwindow.__PELLIX_TEXTS__ = Object.freeze(${JSON.stringify(catalogue)});\n` +
          'document.documentElement.classList.add("pellix-translating");\n',
      }),
    );
  }
  if (answer) await installAnsweringBridge(context, answer);
  const page = await context.newPage();
  await page.goto(server.origin + '/');
  if (answer) await bridgeIdle(page, 2);
  return { page, close: () => context.close() };
}

function shown(page) {
  return page.evaluate(() => ({
    lang: document.documentElement.lang,
    title: document.title,
    label: document.querySelector('label[for="server-url"]').textContent,
    connect: document.querySelector('button[type="submit"]').textContent,
    hint: document.querySelector('#server-form .hint').textContent,
    placeholder: document.getElementById('credential-value').placeholder,
    remove: document.getElementById('credential-remove').textContent,
    visible: getComputedStyle(document.body).visibility,
  }));
}

describe('language', () => {
  test('the page takes the catalogue it is given, before it is shown', async () => {
    const { page, close } = await openPage(GERMAN);
    try {
      assert.deepEqual(await shown(page), {
        lang: 'de',
        title: 'Pellix Desktop \u2014 Servereinstellungen',
        label: 'Server-Adresse',
        connect: 'Verbinden',
        hint: 'Verwenden Sie https:// f\u00fcr einen Produktivserver.',
        placeholder: 'Leer lassen, wenn nichts gespeichert ist',
        // Not in this catalogue: the page's own English.
        remove: 'Remove',
        visible: 'visible',
      });
    } finally {
      await close();
    }
  });

  test('outside the shell the page is English, as written', async () => {
    const { page, close } = await openPage(undefined);
    try {
      const texts = await shown(page);
      assert.equal(texts.lang, 'en');
      assert.equal(texts.connect, 'Connect');
      assert.equal(texts.label, 'Server URL');
    } finally {
      await close();
    }
  });

  test('a catalogue that is not one leaves the page English', async () => {
    for (const catalogue of [null, { lang: 'x"><script>', texts: 'Verbinden' }, { texts: { Connect: 7 } }]) {
      const { page, close } = await openPage(catalogue);
      try {
        const texts = await shown(page);
        assert.equal(texts.lang, 'en', JSON.stringify(catalogue));
        assert.equal(texts.connect, 'Connect', JSON.stringify(catalogue));
        assert.equal(texts.visible, 'visible', JSON.stringify(catalogue));
      } finally {
        await close();
      }
    }
  });

  test("the page's own lines are translated; the shell's answers are shown as they come", async () => {
    const answers = {
      get_server_url: { result: null },
      get_secure_value: { result: null },
      set_server_url: ({ serverUrl }) =>
        serverUrl === 'ftp://x' ? { error: 'Ung\u00fcltige Server-Adresse: ftp' } : { result: serverUrl },
      install_available_update: { result: '1.2.3' },
    };
    const { page, close } = await openPage(GERMAN, (command, args) => answers[command] instanceof Function
      ? answers[command](args) : answers[command]);
    try {
      const status = (id) => page.$eval(`#${id}`, (line) => line.textContent);
      await page.fill('#server-url', 'https://erp.example.com');
      await page.click('button[type="submit"]');
      await page.waitForFunction(() => document.getElementById('server-status').textContent !== '');
      assert.equal(await status('server-status'), 'Verbunden.');

      await page.evaluate(() => { document.getElementById('server-url').type = 'text'; });
      await page.fill('#server-url', 'ftp://x');
      await page.click('button[type="submit"]');
      await page.waitForFunction(() => document.getElementById('server-status').textContent !== 'Verbunden.');
      assert.equal(await status('server-status'), 'Ung\u00fcltige Server-Adresse: ftp');

      await page.click('#updates-button');
      await page.waitForFunction(() => document.getElementById('updates-status').textContent.includes('1.2.3'));
      assert.equal(await status('updates-status'), 'Aktualisierung 1.2.3 wurde installiert.');
    } finally {
      await close();
    }
  });
});

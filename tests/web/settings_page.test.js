// The settings page (www/) in Debian's Chromium: its document, both colour
// schemes, its layout at normal and phone widths, and the browser's own
// validation of the server field.

import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { artifactsDir, fakeBridgeScript, launchBrowser, startServer } from './support/harness.js';

const EM_DASH = '\u2014';

// The colour variables of each scheme, as the browser reports them.
const palettes = {
  light: {
    bg: '#ffffff',
    fg: '#171717',
    muted: '#525252',
    fieldBg: '#f4f4f5',
    border: '#d4d4d8',
    primary: '#2563eb',
    primaryFg: '#ffffff',
    secondaryBg: '#f4f4f5',
    danger: '#b91c1c',
  },
  dark: {
    bg: '#171717',
    fg: '#fafafa',
    muted: '#a3a3a3',
    fieldBg: '#262626',
    border: '#404040',
    primary: '#3b82f6',
    primaryFg: '#ffffff',
    secondaryBg: '#262626',
    danger: '#f87171',
  },
};

function rgb(hex) {
  const n = Number.parseInt(hex.slice(1), 16);
  return `rgb(${n >> 16}, ${(n >> 8) & 0xff}, ${n & 0xff})`;
}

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

// The page as the shell shows it when nothing is stored: its script then
// leaves the document as written (outside the shell it would fill in an
// alert, which the behaviour tests look at).
const NOTHING_STORED = { get_server_url: { result: null }, get_secure_value: { result: null } };

// A fresh browser context per page, so no state leaks between tests.
// The page as the Windows shell's web view shows it, unless told otherwise:
// the update hint is the one text that differs by system.
const WINDOWS_USER_AGENT =
  'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) ' +
  'Chrome/120.0.0.0 Safari/537.36 Edg/120.0.0.0';
const LINUX_USER_AGENT =
  'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15';

async function openPage({
  width = 1024,
  height = 900,
  colorScheme = 'light',
  bridge = NOTHING_STORED,
  userAgent = WINDOWS_USER_AGENT,
} = {}) {
  const context = await browser.newContext({ viewport: { width, height }, colorScheme, userAgent });
  if (bridge) await context.addInitScript(fakeBridgeScript(bridge));
  const page = await context.newPage();
  const loaded = [];
  page.on('request', (request) => loaded.push(new URL(request.url()).pathname));
  await page.goto(server.origin + '/');
  return { page, loaded, close: () => context.close() };
}

// Computed style properties of every element matching a selector.
function computedAll(page, selector, properties) {
  return page.$$eval(
    selector,
    (elements, names) =>
      elements.map((element) => {
        const style = getComputedStyle(element);
        return Object.fromEntries(names.map((name) => [name, style.getPropertyValue(name)]));
      }),
    properties,
  );
}

async function computed(page, selector, properties) {
  const [first] = await computedAll(page, selector, properties);
  assert.ok(first, `no element matches ${selector}`);
  return first;
}

function collapse(text) {
  return text.replace(/\s+/g, ' ').trim();
}

describe('document', () => {
  test('head, and nothing loaded but the page, its style sheet and its script', async () => {
    const { page, loaded, close } = await openPage();
    try {
      const head = await page.evaluate(() => {
        const viewport = document.querySelector('meta[name="viewport"]');
        const links = [...document.querySelectorAll('link')];
        const scripts = [...document.scripts];
        const last = document.body.lastElementChild;
        return {
          doctype: document.doctype?.name,
          lang: document.documentElement.getAttribute('lang'),
          charset: document.characterSet,
          declaredCharset: document.querySelector('meta[charset]')?.getAttribute('charset').toLowerCase(),
          viewport: viewport?.getAttribute('content'),
          title: document.title,
          links: links.map((l) => [l.getAttribute('rel'), l.getAttribute('href')]),
          scripts: scripts.map((s) => ({
            src: s.getAttribute('src'),
            defer: s.hasAttribute('defer'),
            async: s.hasAttribute('async'),
            type: s.getAttribute('type'),
            isLastChildOfBody: s === last,
          })),
          sheetApplied: document.styleSheets.length === 1 && document.styleSheets[0].cssRules.length > 0,
        };
      });
      assert.deepEqual(head, {
        doctype: 'html',
        lang: 'en',
        charset: 'UTF-8',
        declaredCharset: 'utf-8',
        viewport: 'width=device-width, initial-scale=1',
        title: `Pellix Desktop ${EM_DASH} Server settings`,
        links: [['stylesheet', 'settings.css']],
        // The catalogue first, in the head, so that it is there before the
        // body is; then the page's own script, last.
        scripts: [
          { src: 'texts.js', defer: false, async: false, type: null, isLastChildOfBody: false },
          { src: 'settings.js', defer: false, async: false, type: null, isLastChildOfBody: true },
        ],
        sheetApplied: true,
      });
      // No web fonts, images or icons: its files are all it asks for.
      assert.deepEqual(loaded.sort(), ['/', '/settings.css', '/settings.js', '/texts.js']);
    } finally {
      await close();
    }
  });

  test('body: sections, ids, classes and texts in order', async () => {
    const { page, close } = await openPage();
    try {
      const outline = await page.evaluate(() => {
        const describeElement = (element) => {
          let text = '';
          for (const node of element.childNodes) {
            if (node.nodeType === Node.TEXT_NODE) text += node.textContent;
          }
          return {
            tag: element.localName,
            id: element.id || undefined,
            class: element.className || undefined,
            labelledby: element.getAttribute('aria-labelledby') ?? undefined,
            role: element.getAttribute('role') ?? undefined,
            for: element.getAttribute('for') ?? undefined,
            type: element.getAttribute('type') ?? undefined,
            text: text.replace(/\s+/g, ' ').trim() || undefined,
            children: [...element.children].map(describeElement),
          };
        };
        const strip = (value) => JSON.parse(JSON.stringify(value));
        return strip([...document.body.children].map(describeElement));
      });

      const el = (tag, attributes = {}, children = []) => ({ tag, ...attributes, children });
      const status = (id, role) => el('p', { id, class: 'status', role });
      const field = (id, label, input, extra = []) =>
        el('div', { class: 'field' }, [el('label', { for: id, text: label }), el('input', input), ...extra]);

      assert.deepEqual(outline, [
        el('main', { class: 'page' }, [
          el('header', {}, [
            el('h1', { text: 'Pellix Desktop' }),
            el('p', {
              class: 'lede',
              text:
                'Choose the Pellix server this app connects to. Your documents, stock, and invoice numbers ' +
                `always stay on that server ${EM_DASH} this window is only a view onto it.`,
            }),
          ]),
          el('form', { id: 'server-form', class: 'section' }, [
            field('server-url', 'Server URL', { id: 'server-url', type: 'url' }, [
              el('p', {
                class: 'hint',
                text: 'Use https:// for a production server. http:// works for localhost and private networks.',
              }),
            ]),
            el('div', { class: 'actions' }, [
              el('button', { class: 'primary', type: 'submit', text: 'Connect' }),
              el('button', { id: 'print-button', class: 'secondary', type: 'button', text: 'Print main window' }),
            ]),
            status('server-status', 'status'),
          ]),
          el('section', { class: 'section', labelledby: 'credential-heading' }, [
            el('h2', { id: 'credential-heading', text: 'Desktop credential' }),
            el('p', {
              class: 'hint',
              text:
                'Optional token for future native features, kept in your operating system keychain ' +
                `${EM_DASH} never in a plain file. Web sign-in does not use this: app sessions stay in the ` +
                'webview cookie store as usual.',
            }),
            field('credential-value', 'Access token', { id: 'credential-value', type: 'password' }),
            el('div', { class: 'actions' }, [
              el('button', { id: 'credential-store', class: 'secondary', type: 'button', text: 'Store in keychain' }),
              el('button', { id: 'credential-remove', class: 'secondary', type: 'button', text: 'Remove' }),
            ]),
            status('credential-status', 'status'),
          ]),
          el('section', { class: 'section', labelledby: 'updates-heading' }, [
            el('h2', { id: 'updates-heading', text: 'App updates' }),
            el('p', {
              class: 'hint',
              text:
                'Checks the signed update channel configured for this build, installs any update it finds, ' +
                'and relaunches.',
            }),
            el('div', { class: 'actions' }, [
              el('button', {
                id: 'updates-button',
                class: 'secondary',
                type: 'button',
                text: 'Check and install updates',
              }),
            ]),
            status('updates-status', 'status'),
          ]),
          status('bridge-status', 'alert'),
        ]),
        el('script', {}, []),
      ]);

      // The rendered text of the whole page, as a user reads it.
      const rendered = collapse(await page.$eval('main', (main) => main.innerText));
      assert.equal(
        rendered,
        collapse(`Pellix Desktop
          Choose the Pellix server this app connects to. Your documents, stock, and invoice numbers always
          stay on that server ${EM_DASH} this window is only a view onto it.
          Server URL
          Use https:// for a production server. http:// works for localhost and private networks.
          Connect Print main window
          Desktop credential
          Optional token for future native features, kept in your operating system keychain ${EM_DASH} never
          in a plain file. Web sign-in does not use this: app sessions stay in the webview cookie store as usual.
          Access token
          Store in keychain Remove
          App updates
          Checks the signed update channel configured for this build, installs any update it finds, and relaunches.
          Check and install updates`),
      );
    } finally {
      await close();
    }
  });

  test('on Linux the update hint says the package goes to the software installer', async () => {
    const hint = (page) => page.$eval('[aria-labelledby="updates-heading"] .hint', (p) => p.innerText);
    for (const [userAgent, expected] of [
      [
        LINUX_USER_AGENT,
        'Checks the signed update channel configured for this build and hands any update it finds ' +
          'to your software installer; the app then closes.',
      ],
      [
        WINDOWS_USER_AGENT,
        'Checks the signed update channel configured for this build, installs any update it finds, and relaunches.',
      ],
    ]) {
      const { page, close } = await openPage({ userAgent });
      try {
        assert.equal(collapse(await hint(page)), expected);
      } finally {
        await close();
      }
    }
  });

  test('inputs carry their attributes', async () => {
    const { page, close } = await openPage();
    try {
      const attributes = (selector) =>
        page.$eval(selector, (input) =>
          Object.fromEntries([...input.attributes].map((attribute) => [attribute.name, attribute.value])),
        );
      const serverUrl = await attributes('#server-url');
      assert.match(serverUrl.placeholder, /^https:\/\/[a-z0-9.-]+\.[a-z]+$/, 'an https URL of a hosted server');
      assert.deepEqual(serverUrl, {
        id: 'server-url',
        name: 'serverUrl',
        type: 'url',
        inputmode: 'url',
        autocomplete: 'off',
        spellcheck: 'false',
        required: '',
        placeholder: serverUrl.placeholder,
      });
      assert.deepEqual(await attributes('#credential-value'), {
        id: 'credential-value',
        type: 'password',
        autocomplete: 'off',
        placeholder: 'Leave blank when nothing is stored',
        'data-i18n-placeholder': '',
      });
      assert.deepEqual(
        await page.$$eval('.status', (lines) => lines.map((line) => [line.id, line.textContent])),
        [
          ['server-status', ''],
          ['credential-status', ''],
          ['updates-status', ''],
          ['bridge-status', ''],
        ],
      );
    } finally {
      await close();
    }
  });

  test('assistive technology finds fields, sections and status lines by name', async () => {
    const { page, close } = await openPage();
    try {
      const count = (locator) => locator.count();
      const byRole = (role, name) => page.getByRole(role, { name, exact: true });
      const expectations = [
        [byRole('heading', 'Pellix Desktop'), 1],
        [page.getByRole('heading', { level: 2 }), 2],
        [byRole('region', 'Desktop credential'), 1],
        [byRole('region', 'App updates'), 1],
        [byRole('textbox', 'Server URL'), 1],
        [page.getByLabel('Access token', { exact: true }), 1],
        [byRole('button', 'Connect'), 1],
        [byRole('button', 'Print main window'), 1],
        [byRole('button', 'Store in keychain'), 1],
        [byRole('button', 'Remove'), 1],
        [byRole('button', 'Check and install updates'), 1],
        [page.getByRole('status'), 3],
        [page.getByRole('alert'), 1],
      ];
      for (const [locator, expected] of expectations) {
        assert.equal(await count(locator), expected, String(locator));
      }
      assert.equal(await page.getByLabel('Server URL').getAttribute('id'), 'server-url');
      assert.equal(await page.getByLabel('Access token').getAttribute('id'), 'credential-value');
      assert.equal(await byRole('region', 'Desktop credential').locator('#credential-status').count(), 1);
      assert.equal(await byRole('region', 'App updates').locator('#updates-status').count(), 1);
    } finally {
      await close();
    }
  });
});

describe('colour schemes', () => {
  // What each part of the page is painted with, given a palette.
  async function paint(page) {
    await page.$eval('#credential-status', (line) => line.classList.add('error'));
    const result = {
      colorScheme: (await computed(page, ':root', ['color-scheme']))['color-scheme'],
      body: await computed(page, 'body', ['background-color', 'color']),
      lede: (await computed(page, '.lede', ['color'])).color,
      hints: await page.$$eval('.hint', (hints) => [...new Set(hints.map((h) => getComputedStyle(h).color))]),
      sectionRule: await page.$$eval('.section', (sections) => [
        ...new Set(sections.map((s) => getComputedStyle(s).borderTopColor)),
      ]),
      inputs: await page.$$eval('input', (inputs) => [
        ...new Set(
          inputs.map((i) => {
            const s = getComputedStyle(i);
            return [s.backgroundColor, s.color, s.borderTopColor, s.borderBottomColor].join(' / ');
          }),
        ),
      ]),
      primary: await computed(page, 'button.primary', ['background-color', 'border-top-color', 'color']),
      secondary: await page.$$eval('button.secondary', (buttons) => [
        ...new Set(
          buttons.map((b) => {
            const s = getComputedStyle(b);
            return [s.backgroundColor, s.color, s.borderTopColor].join(' / ');
          }),
        ),
      ]),
      status: (await computed(page, '#server-status', ['color'])).color,
      errorStatus: (await computed(page, '#credential-status', ['color'])).color,
    };
    await page.$eval('#credential-status', (line) => line.classList.remove('error'));
    return result;
  }

  function expected(p) {
    return {
      colorScheme: 'light dark',
      body: { 'background-color': rgb(p.bg), color: rgb(p.fg) },
      lede: rgb(p.muted),
      hints: [rgb(p.muted)],
      sectionRule: [rgb(p.border)],
      inputs: [[rgb(p.fieldBg), rgb(p.fg), rgb(p.border), rgb(p.border)].join(' / ')],
      primary: { 'background-color': rgb(p.primary), 'border-top-color': rgb(p.primary), color: rgb(p.primaryFg) },
      secondary: [[rgb(p.secondaryBg), rgb(p.fg), rgb(p.border)].join(' / ')],
      status: rgb(p.fg),
      errorStatus: rgb(p.danger),
    };
  }

  // Each scheme is checked both when the page loads in it and after the
  // system setting changes under an open page.
  for (const [first, second] of [
    ['light', 'dark'],
    ['dark', 'light'],
  ]) {
    test(`loads in ${first}, follows a switch to ${second} without a reload`, async () => {
      const { page, loaded, close } = await openPage({ colorScheme: first });
      try {
        assert.deepEqual(await paint(page), expected(palettes[first]));
        await page.evaluate(() => {
          window.loadedOnce = true;
        });
        await page.emulateMedia({ colorScheme: second });
        assert.deepEqual(await paint(page), expected(palettes[second]));
        assert.equal(await page.evaluate(() => window.loadedOnce), true, 'the page was not reloaded');
        assert.equal(loaded.filter((p) => p === '/').length, 1);
      } finally {
        await close();
      }
    });
  }

  test('keyboard focus draws the ring in the primary colour, in both schemes', async () => {
    const { page, close } = await openPage();
    try {
      for (const scheme of ['light', 'dark']) {
        await page.emulateMedia({ colorScheme: scheme });
        // Tab walks the controls in document order; each gets the same ring.
        const rings = [];
        // Clicking the heading puts the starting point of Tab at the top.
        await page.click('h1');
        for (let i = 0; i < 7; i += 1) {
          await page.keyboard.press('Tab');
          rings.push(
            await page.evaluate(() => {
              const element = document.activeElement;
              const s = getComputedStyle(element);
              return [element.id || element.textContent, s.outlineStyle, s.outlineWidth, s.outlineColor, s.outlineOffset];
            }),
          );
        }
        const ring = ['solid', '2px', rgb(palettes[scheme].primary), '2px'];
        assert.deepEqual(rings, [
          ['server-url', ...ring],
          ['Connect', ...ring],
          ['print-button', ...ring],
          ['credential-value', ...ring],
          ['credential-store', ...ring],
          ['credential-remove', ...ring],
          ['updates-button', ...ring],
        ]);
      }
      // A mouse click on a button gives no ring.
      await page.click('#print-button');
      assert.equal((await computed(page, '#print-button', ['outline-style']))['outline-style'], 'none');
    } finally {
      await close();
    }
  });

  test('screenshots of both schemes and a phone-sized window', async () => {
    const dir = artifactsDir();
    for (const [file, options] of [
      ['settings-light.png', { colorScheme: 'light', width: 800, height: 900 }],
      ['settings-dark.png', { colorScheme: 'dark', width: 800, height: 900 }],
      ['settings-narrow.png', { colorScheme: 'light', width: 320, height: 900 }],
      ['settings-narrow-dark.png', { colorScheme: 'dark', width: 320, height: 900 }],
    ]) {
      const { page, close } = await openPage(options);
      try {
        await page.screenshot({ path: path.join(dir, file), fullPage: true });
      } finally {
        await close();
      }
    }
  });
});

describe('layout', () => {
  const px = (value) => `${value}px`;

  test('sizes, spacing and type follow the page rules', async () => {
    const { page, close } = await openPage({ width: 1024 });
    try {
      const cases = [
        ['body', { margin: '0px', 'font-size': '15px', 'line-height': '22.5px', 'font-weight': '400' }],
        [
          '.page',
          {
            'max-width': '520px',
            'padding-top': '32px',
            'padding-right': '24px',
            'padding-bottom': '40px',
            'padding-left': '24px',
          },
        ],
        ['h1', { 'font-size': '22px', 'margin-top': '0px', 'margin-bottom': '8px', 'margin-left': '0px' }],
        ['h2', { 'font-size': '16px', 'margin-top': '0px', 'margin-bottom': '6px', 'margin-left': '0px' }],
        ['.lede', { 'font-size': '15px', margin: '0px 0px 8px' }],
        [
          '.section',
          { 'padding-top': '20px', 'padding-bottom': '20px', 'padding-left': '0px', 'border-top': '1px solid ' + rgb(palettes.light.border), 'margin-top': '20px' },
        ],
        ['.field', { display: 'grid', 'row-gap': '6px', 'column-gap': '6px', 'margin-bottom': '12px' }],
        ['label', { 'font-weight': '600' }],
        [
          'input',
          {
            'min-height': '44px',
            'border-top': '1px solid ' + rgb(palettes.light.border),
            'border-left': '1px solid ' + rgb(palettes.light.border),
            'border-radius': '8px',
            padding: '10px 14px',
            'font-size': '15px',
            'font-weight': '400',
            'line-height': '22.5px',
          },
        ],
        ['.hint', { 'font-size': '13px', margin: '0px' }],
        ['.actions', { display: 'flex', 'flex-direction': 'row', 'flex-wrap': 'wrap', 'row-gap': '10px', 'column-gap': '10px' }],
        [
          'button',
          {
            'min-height': '44px',
            padding: '10px 18px',
            'border-radius': '8px',
            'border-style': 'solid',
            'border-width': '1px',
            'font-size': '15px',
            'font-weight': '600',
            cursor: 'pointer',
            opacity: '1',
          },
        ],
        ['.status', { 'min-height': '18.2px', 'line-height': '18.2px', 'font-size': '13px', margin: '10px 0px 0px' }],
      ];
      for (const [selector, properties] of cases) {
        const all = await computedAll(page, selector, Object.keys(properties));
        assert.ok(all.length > 0, selector);
        for (const [index, actual] of all.entries()) assert.deepEqual(actual, properties, `${selector} #${index}`);
      }

      // Every control uses the page's font, and every element sizes by its border box.
      const families = await page.$$eval('body, input, button', (elements) => [
        ...new Set(elements.map((e) => getComputedStyle(e).fontFamily)),
      ]);
      assert.deepEqual(families, ['system-ui, -apple-system, "Segoe UI", sans-serif']);
      const sizing = await page.$$eval('body *', (elements) => [
        ...new Set(elements.map((e) => getComputedStyle(e).boxSizing)),
      ]);
      assert.deepEqual(sizing, ['border-box']);

      // The column is 520 wide and centred; inputs fill their field.
      const geometry = await page.evaluate(() => {
        const box = (e) => e.getBoundingClientRect();
        const main = box(document.querySelector('main'));
        return {
          mainWidth: main.width,
          leftGap: main.left,
          rightGap: document.documentElement.clientWidth - main.right,
          inputs: [...document.querySelectorAll('input')].map((i) => [box(i).width, box(i.parentElement).width]),
          controlHeights: [...document.querySelectorAll('input, button')].map((c) => box(c).height),
        };
      });
      assert.equal(geometry.mainWidth, 520);
      assert.equal(geometry.leftGap, geometry.rightGap);
      for (const [inputWidth, fieldWidth] of geometry.inputs) assert.equal(inputWidth, fieldWidth);
      assert.deepEqual(geometry.inputs.map(([w]) => w), [472, 472]);
      for (const height of geometry.controlHeights) assert.ok(height >= 44, `control ${height}px high`);

      // The disabled look exists even though the page never disables a button.
      await page.$eval('#updates-button', (b) => {
        b.disabled = true;
      });
      assert.deepEqual(await computed(page, '#updates-button', ['opacity', 'cursor']), {
        opacity: '0.55',
        cursor: 'default',
      });
    } finally {
      await close();
    }
  });

  test('empty status lines keep their space', async () => {
    const { page, close } = await openPage();
    try {
      const heights = await page.$$eval('.status', (lines) => lines.map((l) => l.getBoundingClientRect().height));
      for (const height of heights) assert.ok(Math.abs(height - 1.4 * 13) < 0.05, `empty status ${height}px`);

      // A one-line message fills exactly the space kept for it.
      const below = () => page.$eval('#server-form + .section', (s) => s.getBoundingClientRect().top);
      const before = await below();
      await page.$eval('#server-status', (line) => {
        line.textContent = 'Connected. The main window now shows your server.';
      });
      const shift = (await below()) - before;
      assert.ok(Math.abs(shift) < 0.05, `content moved by ${shift}px`);
    } finally {
      await close();
    }
  });

  test('a phone-sized window narrows the column and wraps the buttons', async () => {
    const { page, close } = await openPage({ width: 320, height: 800 });
    try {
      const layout = await page.evaluate(() => {
        const box = (e) => e.getBoundingClientRect();
        return {
          scrollWidth: document.scrollingElement.scrollWidth,
          mainWidth: box(document.querySelector('main')).width,
          rows: [...document.querySelectorAll('.actions')].map((row) => ({
            right: box(row).right,
            buttons: [...row.children].map((b) => ({ top: box(b).top, bottom: box(b).bottom, right: box(b).right })),
          })),
          inputRights: [...document.querySelectorAll('input')].map((i) => box(i).right),
        };
      });
      assert.equal(layout.scrollWidth, 320, 'no horizontal scrolling');
      assert.equal(layout.mainWidth, 320);
      for (const right of layout.inputRights) assert.equal(right, 320 - 24);
      for (const row of layout.rows) {
        for (const button of row.buttons) assert.ok(button.right <= row.right, 'button inside its row');
      }
      // Both two-button rows are too wide for 272 pixels: the second button
      // goes to a row of its own, 10 pixels below the first.
      for (const row of layout.rows.filter((r) => r.buttons.length === 2)) {
        const [first, second] = row.buttons;
        assert.equal(second.top, first.bottom + 10);
      }
    } finally {
      await close();
    }
  });
});

describe('browser validation of the server field', () => {
  const cases = [
    { value: '', valid: false, flag: 'valueMissing' },
    { value: 'erp.example.com', valid: false, flag: 'typeMismatch' },
    { value: 'erp example', valid: false, flag: 'typeMismatch' },
    { value: '//erp.example.com', valid: false, flag: 'typeMismatch' },
    { value: 'https://erp.example.com', valid: true },
    { value: 'http://localhost:8080/', valid: true },
    { value: '  https://erp.example.com/  ', valid: true },
  ];

  test('an empty or non-absolute URL is stopped before any script sees it', async () => {
    // Inside the shell, with a bridge that would answer: a blocked submission
    // must still send nothing.
    const { page, close } = await openPage({ bridge: { set_server_url: { result: 'https://erp.example.com' } } });
    try {
      await page.evaluate(() => {
        window.submissions = 0;
        // Counts submissions that get past validation and keeps the page in
        // place, so one page serves every case.
        document.addEventListener(
          'submit',
          (event) => {
            window.submissions += 1;
            event.preventDefault();
          },
          true,
        );
      });
      const state = () =>
        page.evaluate(() => {
          const input = document.getElementById('server-url');
          return {
            checkValidity: input.checkValidity(),
            formValid: input.form.checkValidity(),
            valueMissing: input.validity.valueMissing,
            typeMismatch: input.validity.typeMismatch,
            message: input.validationMessage,
            submissions: window.submissions,
            calls: window.__bridgeCalls.length,
          };
        });
      for (const { value, valid, flag } of cases) {
        const label = JSON.stringify(value);
        await page.fill('#server-url', value);
        const before = await state();
        await page.click('button[type="submit"]');
        const after = await state();
        assert.equal(after.checkValidity, valid, label);
        assert.equal(after.formValid, valid, label);
        assert.equal(after.submissions - before.submissions, valid ? 1 : 0, `${label} submitted`);
        if (valid) {
          assert.equal(after.message, '', label);
        } else {
          assert.equal(after[flag], true, `${label} ${flag}`);
          assert.notEqual(after.message, '', `${label} shows the browser's message`);
          assert.equal(after.calls, before.calls, `${label} reached the bridge`);
        }
      }
    } finally {
      await close();
    }
  });
});

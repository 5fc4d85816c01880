// The stylesheets in the browser: both palettes under every theme setting,
// the layout from a narrow to a wide window, and pictures of both themes.
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const { artifactsFolder, browserTest } = require('./support/harness.js');
const { framePage, placeHooksFixture, placePage } = require('./support/fixture.js');

const FIXTURE = '/static/fixture.html';

const KIT = {
  light: { '--orv-bg': '#ffffff', '--orv-fg': '#1b1f24', '--orv-muted': '#5b6470',
           '--orv-line': '#d8dde3', '--orv-surface': '#f6f8fa', '--orv-accent': '#2563eb',
           '--orv-danger': '#c62828' },
  dark: { '--orv-bg': '#0f1318', '--orv-fg': '#e6e9ee', '--orv-muted': '#9aa4b1',
          '--orv-line': '#2a313a', '--orv-surface': '#171c22', '--orv-accent': '#5b8def',
          '--orv-danger': '#ef5350' },
  both: { '--orv-accent-fg': '#ffffff', '--orv-radius': '6px',
          '--orv-font': "system-ui, -apple-system, 'Segoe UI', Roboto, sans-serif" },
};
const APP = {
  dark: { '--bg': '#14161a', '--card': '#1b1e24', '--line': '#2b3039', '--edge': '#343a44',
          '--fg': '#dfe3ea', '--dim': '#8b93a1', '--acc': '#6ea8fe', '--ok': '#5fce8f',
          '--bad': '#e0736a', '--lift': 'none', '--shadow': '0 16px 40px rgba(0,0,0,.5)',
          '--tam1': '#0a4bd8', '--tam2': '#3aa0ff', '--glow': 'rgba(58,160,255,.30)',
          '--wash': 'rgba(58,160,255,.06)' },
  light: { '--bg': '#f1f1ee', '--card': '#fff', '--line': '#e0e0da', '--edge': '#d2d2ca',
           '--fg': '#1a1a19', '--dim': '#6b6b66', '--acc': '#2f5fd0', '--ok': '#1f7a4d',
           '--bad': '#b03030', '--lift': '0 1px 2px rgba(26,26,25,.06), 0 1px 1px rgba(26,26,25,.04)',
           '--shadow': '0 16px 40px rgba(26,26,25,.16)', '--tam1': '#1743b8', '--tam2': '#2f7fe0',
           '--glow': 'rgba(23,67,184,.18)', '--wash': 'rgba(23,67,184,.05)' },
  both: { '--mark': 'url(/static/mark-64.png)', '--markbig': 'url(/static/mark-256.png)' },
};
const BODY_BACKGROUND = { dark: 'rgb(20, 22, 26)', light: 'rgb(241, 241, 238)' };

// What a page shows under one setting: every palette property, the colour
// scheme, the background layer's opacity and the page's background.
function resolved(page, names) {
  return page.evaluate((all) => {
    const root = getComputedStyle(document.documentElement);
    const properties = Object.fromEntries(all.map((n) => [n, root.getPropertyValue(n).trim()]));
    return { properties, scheme: root.colorScheme,
             layer: getComputedStyle(document.body, '::before').opacity,
             background: getComputedStyle(document.body).backgroundColor };
  }, names);
}

function expected(theme, layer) {
  return { properties: { ...KIT[theme], ...KIT.both, ...APP[theme], ...APP.both }, scheme: theme, layer,
           background: BODY_BACKGROUND[theme] };
}

browserTest('both palettes resolve to one theme under every setting',
            { prepare: placeHooksFixture }, async ({ page }) => {
  await page.goto(FIXTURE);
  const names = Object.keys(expected('dark', '').properties);
  const cases = [
    // data-theme on the root, the browser's preference, the theme, the layer's opacity
    [null, 'dark', 'dark', '0.045'],
    [null, 'light', 'light', '0.045'],
    ['light', 'dark', 'light', '0.06'],
    ['dark', 'light', 'dark', '0.045'],
    ['sepia', 'dark', 'dark', '0.045'],
    ['sepia', 'light', 'light', '0.045'],
  ];
  for (const [attribute, preference, theme, layer] of cases) {
    await page.emulateMedia({ colorScheme: preference });
    await page.evaluate((value) => {
      if (value === null) document.documentElement.removeAttribute('data-theme');
      else document.documentElement.setAttribute('data-theme', value);
    }, attribute);
    assert.deepEqual(await resolved(page, names), expected(theme, layer),
                     `data-theme ${attribute}, preference ${preference}`);
  }
});

// The page is no wider than the window, at a narrow laptop window and a wide screen.
async function assertNoOverflow(page, width) {
  await page.setViewportSize({ width, height: 900 });
  const widths = await page.evaluate(() => ({ page: document.documentElement.scrollWidth,
                                              window: document.documentElement.clientWidth }));
  assert.ok(widths.page <= widths.window, `at ${width}px the page is ${widths.page}px wide`);
}

const SIGN_IN = '<div class=card><form method=post action=/login>' +
  `<input type=hidden name=csrf value=${'0'.repeat(64)}>` +
  '<label for=name>Name<input id=name name=name autocomplete=username required></label>' +
  '<label for=password>Password<input id=password name=password type=password ' +
  'autocomplete=current-password required></label><button class=primary>Sign in</button></form></div>';

browserTest('pages fit the window from a narrow laptop window to a wide screen', {
  prepare: (program) => {
    placeHooksFixture(program);
    placePage(program, 'single.html', framePage('Sign in', 0, SIGN_IN));
  },
}, async ({ page }) => {
  for (const theme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: theme });
    for (const target of [FIXTURE, '/static/single.html']) {
      await page.goto(target);
      for (const width of [700, 1600]) await assertNoOverflow(page, width);
    }
  }
  // The single-column page keeps its narrow main, without navigation.
  await page.goto('/static/single.html');
  assert.equal(await page.$$eval('nav', (n) => n.length), 0);
  assert.equal(await page.$eval('main', (m) => m.getBoundingClientRect().width), 520);
});

browserTest('pictures of the framed fixture in the light and the dark theme',
            { prepare: placeHooksFixture }, async ({ page }) => {
  const folder = artifactsFolder('screenshots');
  for (const theme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: theme });
    await page.goto(FIXTURE);
    await page.screenshot({ path: path.join(folder, `fixture-${theme}.png`), fullPage: true });
    await page.setViewportSize({ width: 700, height: 900 });
    await page.screenshot({ path: path.join(folder, `fixture-${theme}-700.png`), fullPage: true });
    await page.setViewportSize({ width: 1280, height: 900 });
  }
});

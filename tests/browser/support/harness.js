// The browser test harness: a copy of the real program in a temporary folder
// with its own keys, folders and port, and Debian's chromium driven headless
// by playwright-core against it over HTTPS on loopback.
//
//   browserTest(name, options, body)  one node:test test with a program and a
//       browser of its own; fails on any console error or any request to a
//       host other than the program, and keeps a screenshot, the console and
//       the program's output of a failed test under browser-artifacts/
//   setUp(page, name, password)       creates the one login on /setup
//   signIn(page, name, password)      signs in on /login
//   postForm(page, action, fields)    posts a form with the page's CSRF token
//   readTable(page, selector)         a table's body rows as cell texts
//   runSql(program, sql)              runs SQL on the program's database file;
//                                     the rows it gives as cell texts
//   startProgram(options), openBrowser(program, options), artifactsFolder()
//                                     the pieces browserTest is made of
'use strict';

const assert = require('node:assert/strict');
const { execFileSync, spawn } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const test = require('node:test');

const CHROMIUM = '/usr/bin/chromium';
const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--disable-quic',
];
const GRANT_FILE = 'Varnholt.grants.json';
const ADDRESS_LINE = /^https:\/\/127\.0\.0\.1:(\d+)/;
// The limits allow for a loaded machine, where a test takes many times as long
// as on a quiet one: a sanitized program and a chromium per test, two files at
// a time beside other tests and other work. They end a test that hangs; they
// do not time one. With a busy loop on every core beside other work (a load of
// 50 to 90 on 8 cores) the program took up to 23 s to start, chromium 35 s, one
// step 56 s, one test 454 s and one file 475 s (without the busy loops a test
// took at most 38 s and a file 57 s); tests/browser/CMakeLists.txt keeps the
// limit of a whole file.
const PROGRAM_START_MS = 120000;  // until the program prints its address line
const PROGRAM_STOP_MS = 5000;     // from SIGTERM to SIGKILL
const STEP_TIMEOUT_MS = 180000;   // chromium's start, and each of its actions and navigations
const TEST_TIMEOUT_MS = 900000;   // one test, from its program's start to its end
const VIEWPORT = { width: 1280, height: 900 };

// Everything a run needs, checked up front so that a machine without it fails
// with the reason instead of skipping.
function requirePlaywright() {
  try {
    return require('playwright-core');
  } catch (error) {
    throw new Error('playwright-core is not installed: run "npm ci" in tests/browser ' +
                    '(its version is pinned in package-lock.json)');
  }
}

function requireFile(file, what) {
  if (!file || !fs.existsSync(file)) throw new Error(`${what} not found${file ? ' at ' + file : ''}`);
  return file;
}

function builtProgram() {
  return requireFile(process.env.VARNHOLT_PROGRAM,
                     'the program (VARNHOLT_PROGRAM, set by CTest: run the tests through ctest)');
}

// Where failed tests leave their evidence and the screenshot tests their pictures.
function artifactsFolder(...parts) {
  const root = process.env.VARNHOLT_BROWSER_ARTIFACTS ||
               path.join(__dirname, '..', '..', '..', 'build', 'test', 'browser-artifacts');
  const folder = path.join(root, ...parts);
  fs.mkdirSync(folder, { recursive: true });
  return folder;
}

function temporaryFolder(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

function slug(text) {
  return text.toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-|-$/g, '');
}

// A temporary folder with a copy of the built program beside its grant file
// and a static folder holding what the build put beside it (the marks the
// pages name), and fresh user folders for its certificate and key; a database
// file made beforehand goes where the program keeps its own.
function programFolder(database) {
  const program = builtProgram();
  const root = temporaryFolder('varnholt-browser-');
  const folder = path.join(root, 'program');
  const user = path.join(root, 'user');
  fs.mkdirSync(path.join(folder, 'static'), { recursive: true });
  fs.mkdirSync(path.join(user, 'config'), { recursive: true });
  fs.mkdirSync(path.join(user, 'data'), { recursive: true });
  const copy = path.join(folder, 'varnholt');
  fs.copyFileSync(program, copy);
  fs.chmodSync(copy, 0o755);
  fs.copyFileSync(path.join(path.dirname(program), GRANT_FILE), path.join(folder, GRANT_FILE));
  const shipped = path.join(path.dirname(program), 'static');
  if (fs.existsSync(shipped)) {
    for (const name of fs.readdirSync(shipped))
      fs.copyFileSync(path.join(shipped, name), path.join(folder, 'static', name));
  }
  if (database) {
    fs.mkdirSync(path.join(folder, 'data'), { mode: 0o700 });
    fs.copyFileSync(database, path.join(folder, 'data', 'Varnholt.sqlite'));
  }
  return { root, folder, user, copy };
}

// The port of the address line the started program prints once it listens.
function addressPort(child, output) {
  return new Promise((resolve, reject) => {
    let pending = '';
    const timer = setTimeout(() => reject(new Error('the program printed no address line within ' +
                                                    `${PROGRAM_START_MS} ms:\n${output.join('')}`)),
                             PROGRAM_START_MS);
    child.stdout.on('data', (chunk) => {
      output.push(chunk.toString());
      pending += chunk.toString();
      let newline;
      while ((newline = pending.indexOf('\n')) >= 0) {
        const match = ADDRESS_LINE.exec(pending.slice(0, newline));
        pending = pending.slice(newline + 1);
        if (match) {
          clearTimeout(timer);
          resolve(Number(match[1]));
        }
      }
    });
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`the program ended at start (${signal || 'exit code ' + code}):\n${output.join('')}`));
    });
  });
}

// Starts a copy of the built program with its own folder, user folders and
// keys (random unless given), optionally on a database file made beforehand.
// Resolves once it printed its address line, with the port it took.
async function startProgram({ database, dbKey, logKey } = {}) {
  const { root, folder, user, copy } = programFolder(database);
  const keys = {
    VARNHOLT_DB_KEY: dbKey || crypto.randomBytes(32).toString('hex'),
    VARNHOLT_LOG_KEY: logKey || crypto.randomBytes(32).toString('hex'),
  };
  const env = { ...process.env, ...keys, HOME: user,
                XDG_CONFIG_HOME: path.join(user, 'config'), XDG_DATA_HOME: path.join(user, 'data') };
  delete env.LOCALAPPDATA;

  const child = spawn(copy, [], { cwd: folder, env, stdio: ['ignore', 'pipe', 'pipe'] });
  const output = [];
  child.stderr.on('data', (chunk) => output.push(chunk.toString()));
  const port = await addressPort(child, output).catch((error) => {
    child.kill('SIGKILL');
    fs.rmSync(root, { recursive: true, force: true });
    throw error;
  });

  const origin = `https://127.0.0.1:${port}`;
  return {
    origin,
    port,
    folder,
    staticFolder: path.join(folder, 'static'),
    database: path.join(folder, 'data', 'Varnholt.sqlite'),
    keys,
    url: (target) => new URL(target, origin).href,
    output: () => output.join(''),
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        const ended = new Promise((resolve) => child.once('exit', resolve));
        child.kill('SIGTERM');
        const timer = setTimeout(() => child.kill('SIGKILL'), PROGRAM_STOP_MS);
        await ended;
        clearTimeout(timer);
      }
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
}

// A fresh headless chromium with its own user-data folder, on the program's
// origin. Records every console message, every page error and every request;
// a request to any other origin is refused and counted as foreign.
async function openBrowser(program, { viewport = VIEWPORT, colorScheme = 'light' } = {}) {
  const { chromium } = requirePlaywright();
  requireFile(CHROMIUM, "chromium (Debian's package chromium)");
  const userData = temporaryFolder('varnholt-chromium-');
  const context = await chromium.launchPersistentContext(userData, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    ignoreHTTPSErrors: true,
    baseURL: program.origin,
    viewport,
    colorScheme,
    timeout: STEP_TIMEOUT_MS,
  });
  context.setDefaultTimeout(STEP_TIMEOUT_MS);
  const browser = { context, userData, console: [], consoleErrors: [], requests: [], foreignRequests: [] };
  // A page answered with an error status (a refusal a test asks for) makes
  // the browser log its status; that is the test's to check, not an error of
  // the page. A picture or any other part of a page that fails still counts.
  const pagesAsked = new Set();
  const watch = (page) => {
    page.on('request', (request) => {
      if (request.isNavigationRequest()) pagesAsked.add(request.url());
    });
    page.on('console', (message) => {
      const line = `${message.type()}: ${message.text()}`;
      browser.console.push(line);
      const pageStatus = message.text().startsWith('Failed to load resource: the server responded') &&
                         pagesAsked.has(message.location().url);
      if (message.type() === 'error' && !pageStatus) browser.consoleErrors.push(line);
    });
    page.on('pageerror', (error) => {
      browser.console.push(`pageerror: ${error.message}`);
      browser.consoleErrors.push(`pageerror: ${error.message}`);
    });
  };
  context.pages().forEach(watch);
  context.on('page', watch);
  context.on('request', (request) => browser.requests.push(request.url()));
  await context.route((url) => url.origin !== program.origin, (route) => {
    browser.foreignRequests.push(route.request().url());
    return route.abort('blockedbyclient');
  });
  browser.page = context.pages()[0] || await context.newPage();
  browser.close = async () => {
    await context.close();
    fs.rmSync(userData, { recursive: true, force: true });
  };
  return browser;
}

// The folder of one test's evidence: its file's name and its own.
function evidenceFolder(name) {
  const file = path.basename(process.argv[1] || 'browser').replace(/\.test\.js$|\.js$/, '');
  return path.join(artifactsFolder(), slug(`${file} ${name}`));
}

async function keepEvidence(name, browser, program, error) {
  const folder = evidenceFolder(name);
  fs.mkdirSync(folder, { recursive: true });
  try {
    await browser.page.screenshot({ path: path.join(folder, 'screenshot.png'), fullPage: true });
  } catch (screenshotError) {
    browser.console.push(`(no screenshot: ${screenshotError.message})`);
  }
  const report = [`${error.stack || error}`, '', `page: ${browser.page.url()}`, '', 'console:',
                  ...browser.console, '', 'requests:', ...browser.requests,
                  '', 'foreign requests:', ...browser.foreignRequests, ''];
  fs.writeFileSync(path.join(folder, 'console.txt'), report.join('\n'));
  fs.writeFileSync(path.join(folder, 'program.txt'), program.output());
}

// One browser test: body receives { program, browser, page } and runs with a
// program and a browser of its own.
//   options.database: a database file to start the program on
//   options.viewport, options.colorScheme: for the browser
//   options.prepare(program): runs after the program started, before the
//   browser opens (to place static files, say)
function browserTest(name, options, body) {
  if (typeof options === 'function') [options, body] = [{}, options];
  test(name, { timeout: TEST_TIMEOUT_MS }, async () => {
    fs.rmSync(evidenceFolder(name), { recursive: true, force: true });  // of an earlier run
    const program = await startProgram(options);
    let browser;
    try {
      if (options.prepare) await options.prepare(program);
      browser = await openBrowser(program, options);
      try {
        await body({ program, browser, page: browser.page });
        assert.deepEqual(browser.consoleErrors, [], 'the page logged errors');
        assert.deepEqual(browser.foreignRequests, [], 'the page asked another host');
      } catch (error) {
        await keepEvidence(name, browser, program, error);
        throw error;
      }
    } finally {
      if (browser) await browser.close();
      await program.stop();
    }
  });
}

// Submits a form as the browser does and waits for the page it leads to;
// answers { status, url } of that page.
async function submitAndWait(page, submit) {
  const [response] = await Promise.all([page.waitForNavigation(), submit()]);
  return { status: response ? response.status() : 0, url: page.url() };
}

// Fills and sends a form of the sign-in or setup markup.
async function sendLoginForm(page, target, name, password) {
  await page.goto(target);
  const form = `form[action="${target}"]`;
  await page.fill(`${form} input[name=name]`, name);
  await page.fill(`${form} input[name=password]`, password);
  return submitAndWait(page, () => page.click(`${form} button`));
}

// Creates the one login on "/setup" (which signs it in).
function setUp(page, name, password) {
  return sendLoginForm(page, '/setup', name, password);
}

// Signs in on "/login".
function signIn(page, name, password) {
  return sendLoginForm(page, '/login', name, password);
}

// Posts fields to action from the current page, as a form of the page would,
// with the page's CSRF token (its hidden "csrf" field, else the "csrf"
// cookie) unless fields carries its own.
async function postForm(page, action, fields = {}) {
  const here = page.url();
  const cookies = /^https?:/.test(here) ? await page.context().cookies(here) : [];
  const cookie = cookies.find((c) => c.name === 'csrf');
  return submitAndWait(page, () => page.evaluate(({ target, values, fallback }) => {
    const form = document.createElement('form');
    form.method = 'post';
    form.action = target;
    const field = document.querySelector('input[name=csrf]');
    const token = field ? field.value : fallback;
    const all = token !== null && !('csrf' in values) ? { csrf: token, ...values } : values;
    for (const [name, value] of Object.entries(all)) {
      const input = document.createElement('input');
      input.type = 'hidden';
      input.name = name;
      input.value = String(value);
      form.appendChild(input);
    }
    document.body.appendChild(form);
    form.submit();
  }, { target: action, values: fields, fallback: cookie ? cookie.value : null }));
}

// The rows of a table's first body (or of the whole table without one), each
// as the texts of its cells with white space collapsed.
function readTable(page, selector = 'table') {
  return page.$eval(selector, (table) => {
    const rows = table.tBodies.length ? table.tBodies[0].rows : table.rows;
    return Array.from(rows, (row) =>
      Array.from(row.cells, (cell) => cell.textContent.replace(/\s+/g, ' ').trim()));
  });
}

// Runs SQL on the running program's database file with the build's small
// SQL tool (SQLite lets it in between the program's statements); answers the
// rows the statements give, each as its cells' texts.
function runSql(program, sql) {
  const tool = requireFile(process.env.VARNHOLT_RUN_SQL, 'the SQL tool (VARNHOLT_RUN_SQL, set by CTest)');
  const output = execFileSync(tool, [program.database, sql], { encoding: 'utf8' });
  return output.split('\n').filter((line) => line !== '').map((line) => line.split('|'));
}

module.exports = {
  artifactsFolder, browserTest, openBrowser, postForm, readTable, runSql, setUp, signIn, startProgram,
};

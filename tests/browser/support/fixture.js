// Fixture pages for the browser tests: the frame's markup around a test's own
// content, with the style and script elements that the framework's emitters
// wrote at build time, served by the program from its static folder beside
// the marks the frame names.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { markPictures } = require('./png.js');

const NAV = [
  [1, 'Dashboard', '/dashboard'], [2, 'Offers', '/offers'], [3, 'Accounts', '/accounts'],
  [8, 'Cards', '/cards'], [4, 'Banks', '/institutions'], [5, 'People', '/entities'],
  [6, 'Eligibility', '/eligibility'], [7, 'History', '/history'], [14, 'Reminders', '/reminders'],
];
const CSRF = '0'.repeat(64);

// The style and script elements as the build wrote them.
function headElements() {
  const file = process.env.VARNHOLT_KIT_HEAD;
  if (!file || !fs.existsSync(file))
    throw new Error(`the head elements file (VARNHOLT_KIT_HEAD=${file}) is missing: build first`);
  return fs.readFileSync(file, 'utf8');
}

// A whole page as the frame writes it: nav is a navigation code (0 for none).
function framePage(title, nav, content) {
  const links = NAV.map(([code, label, target]) =>
    `<a href=${target}${code === nav ? ' aria-current=page' : ''}>${label}</a>`).join('');
  return '<!doctype html><html lang=en><head><meta charset=utf-8>' +
    "<meta name=viewport content='width=device-width,initial-scale=1'>" +
    `<title>${title} &middot; Varnholt</title><link rel=icon href='/static/mark-16.png'>` +
    headElements() +
    '</head><body><header><div><h1><span class=mark></span>Varnholt<span class=badge>LOCAL</span></h1>' +
    '<p class=sub>Bank and card churning &middot; on this PC only &middot; nothing leaves this machine</p></div>' +
    (nav ? `<nav class=site>${links}</nav>` : '') +
    '<button id=theme type=button data-orv-theme>Theme</button>' +
    (nav ? '<form class=inline method=post action=/logout>' +
           `<input type=hidden name=csrf value=${CSRF}><button>Log out</button></form>` : '') +
    '</header>' + (nav ? '<main>' : '<main class=one>') + content +
    '</main><footer><span class=mark></span>Varnholt &middot; built in Tamarind Orv &middot; ' +
    'one login, one PC, nothing leaves it &middot; <a href=/settings>Settings</a> &middot; ' +
    '<a href=/sender>Sending</a> &middot; <a href=/types>Types</a> &middot; ' +
    '<a href=/password>Password</a></footer></body></html>';
}

// Writes the page into the program's static folder with the three marks
// beside it; answers its path on the program ("/static/<name>").
function placePage(program, name, html) {
  for (const [file, bytes] of Object.entries(markPictures()))
    fs.writeFileSync(path.join(program.staticFolder, file), bytes);
  fs.writeFileSync(path.join(program.staticFolder, name), html);
  return `/static/${name}`;
}

// What the hooks act on, in the markup the pages write: a masked value as the
// account page writes it, one whose value is markup, a masked input, dialogs,
// and a sortable table.
const HOOKS_CONTENT = `
<p class=msg>This page is a fixture of the browser tests.</p>
<h2>Totals</h2>
<div class=tot>
<div><b>Bonuses due</b><p>$1,250.00</p><i>3 offers</i></div>
<div class=good><b>Paid this year</b><p>$2,400.00</p><i>5 bonuses</i></div>
<div><b>Open accounts</b><p>7</p></div>
<div><b>Personal cards, 24 months</b><p>4</p><i>of 5</i></div>
</div>
<h2>Account</h2>
<p class=lead>Harbor Savings, checking, opened for the spring offer.</p>
<dl class=facts>
<div><dt>Opened</dt><dd>2024-03-02</dd></div>
<div><dt>Account number</dt><dd id=number><span data-orv-secret="4111 2222 3333 4444">******</span> <button type=button data-orv-reveal aria-label=Show>Show</button></dd></div>
<div><dt>Routing number</dt><dd id=markup><span data-orv-secret="&lt;img src=x onerror=&quot;window.__revealed=1;console.error('ran')&quot;&gt;">******</span> <button type=button data-orv-reveal aria-label=Show>Show</button></dd></div>
<div><dt>State</dt><dd><span class=pill data-s="in progress">in progress</span></dd></div>
</dl>
<p class=bal>Balance <strong>$1,520.00</strong> against a minimum of <strong>$1,500.00</strong></p>
<p class=notes>Direct deposit of $500 by the 30th.
Keep the balance until the bonus posts.</p>
<details><summary>Offer terms</summary><dl class=facts><div><dt>Bonus</dt><dd>$300.00</dd></div><div><dt>Window</dt><dd>90 days</dd></div></dl></details>
<p><button type=button data-orv-open=terms>Read the terms</button>
<button type=button data-orv-open=kit>Kit dialog</button>
<button type=button data-orv-open=nowhere id=open-missing>Missing dialog</button>
<button type=button data-orv-open=accounts id=open-table>Not a dialog</button>
<button type=button data-orv-close id=close-outside>Close nothing</button></p>
<h2>Accounts</h2>
<table id=accounts>
<thead><tr><th data-orv-col>Bank</th><th data-orv-col>Bonus</th><th data-orv-col>Days left</th><th id=state>State</th><th></th></tr></thead>
<tbody>
<tr data-id=1><td class=name>Zeta Bank</td><td class=num>$300.00</td><td class=day>10</td><td><span class=pill data-s="in progress">in progress</span></td><td class=acts><input aria-label=Note></td></tr>
<tr data-id=2 class=danger><td class=name>alpha credit union</td><td class=num>$1,250.00</td><td class=day>9</td><td><span class=pill data-s="no offer">no offer</span></td><td class=acts><input aria-label=Note></td></tr>
<tr data-id=3><td class=name>&Eacute;mile &amp; Co</td><td class=num>$75.50</td><td class=day>100</td><td><span class=pill data-s="paid">paid</span></td><td class=acts><input aria-label=Note></td></tr>
<tr data-id=4 class=loose><td class=name>beta</td><td class=num></td><td class=day>-2.5</td><td><span class=pill data-s="safe to close">safe to close</span></td><td class=acts><input aria-label=Note></td></tr>
<tr data-id=5><td class=name>Orchard Trust</td><td class=num>$300.00</td><td class=day>10</td><td><span class=pill data-s="closed">closed</span></td><td class=acts><input aria-label=Note></td></tr>
<tr data-id=6><td class=name>Pine Card</td><td class=num>$500.00</td><td class=day>1e3</td><td><span class=pill data-s="payment window">payment window</span></td><td class=acts><input aria-label=Note></td></tr>
</tbody>
</table>
<h2>Sign in to the bank</h2>
<div class=card>
<div class=row><label>User name<input value=harbor-user></label><label>Kind<select><option>checking</option></select></label></div>
<label>Password<span class=orv-mask><input id=password type=password value=correct-horse-battery><button type=button class=orv-eye data-orv-reveal aria-label=Show>Show</button></span></label>
<label class=check><input type=checkbox checked>Remind me</label>
<button class=primary>Save</button>
</div>
<h2>Kit table</h2>
<table class=orv-table id=kit-table>
<thead><tr><th data-orv-col>Name</th><th data-orv-col>Count</th></tr></thead>
<tbody><tr><td>b</td><td>2</td></tr><tr><td>a</td><td>11</td></tr></tbody>
</table>
<p class=foot>Figures are examples.</p>
<dialog class=terms id=terms><h2>Terms of the spring offer</h2><div class=body><h3>Bonus</h3><p>$300 after direct deposits of $500 within 90 days.</p></div><div class=acts><button type=button data-orv-close id=close-terms>Close</button></div></dialog>
<dialog class=orv-dialog id=kit><form class=orv-form><label class=orv-field><span>Name</span><input></label><p><button type=button class="orv-btn orv-primary">Save</button> <button type=button class="orv-btn orv-ghost" data-orv-close><span id=close-kit>Cancel</span></button></p></form></dialog>
`;

// Places the hooks fixture on the program; answers its path.
function placeHooksFixture(program) {
  return placePage(program, 'fixture.html', framePage('Fixture', 3, HOOKS_CONTENT));
}

module.exports = { framePage, placeHooksFixture, placePage };

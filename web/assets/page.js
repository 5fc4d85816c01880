// The page script: keeps the light or dark theme across pages, opens and
// closes dialogs, shows and hides masked values, and sorts tables by a column.
// It runs once in the head, declares no global name and listens for clicks on
// the document, so it serves every hook on the page with one listener. It
// never writes HTML: a masked value is swapped as text and sorting moves the
// existing rows. This text stands inside a script element, so it never holds
// an end tag of one (the build refuses it).
(function () {
  'use strict';
  var root = document.documentElement;
  var THEME_KEY = 'orv-theme';
  var HIDDEN = '******';
  var HOOKS = '[data-orv-open],[data-orv-close],[data-orv-theme],[data-orv-reveal],th[data-orv-col]';

  try {
    var stored = window.localStorage.getItem(THEME_KEY);
    if (stored) root.setAttribute('data-theme', stored);
  } catch (ignored) {
    // Storage switched off or refused: the theme follows the browser.
  }

  function currentTheme() {
    var theme = root.getAttribute('data-theme');
    if (theme) return theme;
    return window.matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';
  }

  function switchTheme() {
    var next = currentTheme() === 'dark' ? 'light' : 'dark';
    root.setAttribute('data-theme', next);
    try {
      window.localStorage.setItem(THEME_KEY, next);
    } catch (ignored) {
      // The page still switches; the choice lasts for this page only.
    }
  }

  function openDialog(id) {
    var dialog = document.getElementById(id);
    if (!dialog || typeof dialog.showModal !== 'function' || dialog.open) return;
    try {
      dialog.showModal();
    } catch (ignored) {
      // Not in the document, or otherwise not showable: nothing happens.
    }
  }

  function closeDialog(element) {
    var dialog = element.closest('dialog');
    if (dialog) dialog.close();
  }

  // Shows or hides the value beside the button: an input flips between
  // password and text, a masked element between its mask and its real text.
  function reveal(button) {
    var box = button.parentElement;
    if (!box) return;
    var input = box.querySelector('input');
    var secret = box.querySelector('[data-orv-secret]');
    var shown = false;
    if (input) {
      input.type = input.type === 'password' ? 'text' : 'password';
      shown = input.type === 'text';
    }
    if (secret) {
      shown = secret.textContent === HIDDEN;
      secret.textContent = shown ? secret.getAttribute('data-orv-secret') : HIDDEN;
    }
    button.setAttribute('aria-pressed', shown ? 'true' : 'false');
  }

  // Two cell texts: by value when both read as numbers, else by locale.
  function compareCells(a, b) {
    if (!isNaN(a.number) && !isNaN(b.number)) return a.number - b.number;
    return a.text.localeCompare(b.text);
  }

  // Sorts the table's first body by the column of th: ascending, unless th is
  // sorted ascending already. A row without that cell sorts as an empty text.
  function sortBy(th) {
    var table = th.closest('table');
    var body = table && table.tBodies[0];
    if (!body) return;
    var column = th.cellIndex;
    var descending = th.getAttribute('data-orv-dir') === 'asc';
    var heads = th.parentElement.children;
    for (var h = 0; h < heads.length; h++) heads[h].removeAttribute('data-orv-dir');
    th.setAttribute('data-orv-dir', descending ? 'desc' : 'asc');

    var keyed = Array.prototype.map.call(body.rows, function (row, index) {
      var cell = row.cells[column];
      var text = cell ? cell.textContent : '';
      return { row: row, text: text, number: parseFloat(text), index: index };
    });
    keyed.sort(function (a, b) {
      var order = compareCells(a, b);
      if (descending) order = -order;
      return order || a.index - b.index;
    });
    keyed.forEach(function (entry) { body.appendChild(entry.row); });
  }

  document.addEventListener('click', function (event) {
    var target = event.target;
    var hook = target && target.closest ? target.closest(HOOKS) : null;
    if (!hook) return;
    var data = hook.dataset;
    if ('orvOpen' in data) openDialog(data.orvOpen);
    else if ('orvClose' in data) closeDialog(hook);
    else if ('orvTheme' in data) switchTheme();
    else if ('orvReveal' in data) reveal(hook);
    else sortBy(hook);
  });
}());

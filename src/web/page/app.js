// The page of bvprice serve: prices and draws a design file that the player
// chooses or drops, and searches the price list.
//
// The server's addresses are relative, so that the page also works under a
// path of a reverse proxy.
//
// Every text that comes from a file (item and material names, the design's
// name, category and subsection, the file name, the server's messages) is
// set with textContent and never parsed as HTML.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);

  // The report's grouping of the total: a blank between groups of three
  // digits, counted from the right; a minus sign stands before the digits.
  function formatThousands(value) {
    const negative = value < 0;
    const digits = String(Math.abs(Math.trunc(value)));
    let out = '';
    for (let i = 0; i < digits.length; i++) {
      const left = digits.length - i;
      if (i > 0 && left % 3 === 0) {
        out += ' ';
      }
      out += digits[i];
    }
    return (negative ? '-' : '') + out;
  }

  // A material amount as the program writes it for a Czech reader: at most
  // 15 significant digits, no trailing zeros, a decimal comma, and the
  // exponent form outside 0.0001 to 10^15.
  function formatAmount(amount) {
    if (typeof amount !== 'number' || !Number.isFinite(amount)) {
      return '–';
    }
    if (amount === 0) {
      return '0';
    }
    const rounded = Number(amount.toPrecision(15));
    const magnitude = Math.abs(rounded);
    let text;
    if (magnitude >= 1e-4 && magnitude < 1e15) {
      text = String(rounded);
    } else {
      const [mantissa, exponent] = rounded.toExponential().split('e');
      text = mantissa + 'E' + (exponent.startsWith('+') ? exponent.slice(1) : exponent);
    }
    return text.replace('.', ',');
  }

  // Czech plural: 1 položka, 2 položky, 5 položek.
  function plural(n, one, few, many) {
    if (n === 1) {
      return one;
    }
    return n >= 2 && n <= 4 ? few : many;
  }

  const tiles = (n) => plural(n, 'díl', 'díly', 'dílů');

  function element(tag, text, className) {
    const node = document.createElement(tag);
    if (text !== undefined) {
      node.textContent = text;
    }
    if (className) {
      node.className = className;
    }
    return node;
  }

  // Replaces an element's children. A design may use all 65536 ids, more
  // than some browsers take as the arguments of one call, so the nodes go
  // through a fragment.
  function fill(parent, nodes) {
    const fragment = document.createDocumentFragment();
    for (const node of nodes) {
      fragment.append(node);
    }
    parent.replaceChildren(fragment);
  }

  function setText(id, text) {
    $(id).textContent = text;
  }

  // What a failed answer says: the server's error JSON when it sent one,
  // otherwise a message of our own. Never the raw body.
  async function readFailure(response) {
    let data = null;
    try {
      data = await response.json();
    } catch (e) {
      data = null;
    }
    if (data && typeof data.error === 'string' && data.error !== '') {
      const lines = Array.isArray(data.lines)
        ? data.lines.filter((line) => typeof line === 'string' && line !== '')
        : [];
      return { error: data.error, lines: lines };
    }
    const error = 'Server odpověděl neočekávaně (stav ' + response.status + ').';
    return { error: error, lines: [] };
  }

  const NO_SERVER = {
    error: 'Spojení se serverem se nezdařilo. Zkuste to prosím znovu.',
    lines: []
  };

  function post(path, file) {
    return fetch(path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/octet-stream' },
      body: file,
      cache: 'no-store'
    });
  }

  // ---- the design ------------------------------------------------------

  let currentRun = 0;

  function showError(failure) {
    $('result').hidden = true;
    setText('error-text', failure.error);
    const list = $('error-lines');
    fill(list, failure.lines.map((line) => element('li', line)));
    list.hidden = failure.lines.length === 0;
    $('error').hidden = false;
    setText('status', 'Návrh se nepodařilo spočítat.');
  }

  function showOptional(id, value) {
    const shown = typeof value === 'string' && value !== '';
    $(id).textContent = shown ? value : '';
    $(id).hidden = !shown;
    $(id + '-label').hidden = !shown;
  }

  function itemRow(item) {
    const row = document.createElement('tr');
    row.append(element('td', String(item.count), 'num count'));
    const name = element('td', undefined, 'name');
    name.append(element('span', item.name, 'item-name'));
    if (Array.isArray(item.materials) && item.materials.length > 0) {
      const used = item.materials
        .map((m) => m.name + ' ' + formatAmount(m.amount) + 'x')
        .join(', ');
      name.append(element('span', used, 'item-materials'));
    }
    row.append(name);
    row.append(element('td', String(item.id), 'num id'));
    row.append(element('td', String(item.unit_price), 'num price'));
    row.append(element('td', String(item.subtotal), 'num subtotal'));
    return row;
  }

  function showReport(report, design) {
    setText('design-file', typeof report.design === 'string' ? report.design : '');
    showOptional('design-name', design && design.name);
    showOptional('design-category', design && design.category);
    showOptional('design-subsection', design && design.subsection);
    const components = design && typeof design.components === 'number' ? design.components : null;
    $('design-components').textContent = components === null ? '–' : String(components);

    const total = formatThousands(report.total);
    setText('total', total);
    setText('items-total', total);

    const items = Array.isArray(report.items) ? report.items : [];
    fill($('items').tBodies[0], items.map(itemRow));

    const materials = Array.isArray(report.materials) ? report.materials : [];
    fill(
      $('materials').tBodies[0],
      materials.map((m) => {
        const row = document.createElement('tr');
        row.append(element('td', m.name, 'name'));
        row.append(element('td', formatAmount(m.amount), 'num amount'));
        return row;
      })
    );

    const missing = Array.isArray(report.missing) ? report.missing : [];
    const kinds = items.length + missing.length;
    setText(
      'missing-summary',
      missing.length === 0
        ? 'Ceník zná všechny díly stavby.'
        : 'Ceník nezná ' + missing.length + ' z ' + kinds + ' druhů dílů stavby; ' +
            'ty v ceně nejsou.'
    );
    fill(
      $('missing'),
      missing.map((m) => element('li', 'ID ' + m.id + ' (' + m.count + 'x)'))
    );

    $('error').hidden = true;
    $('result').hidden = false;
  }

  async function showPicture(run, answer) {
    const canvas = $('picture');
    let response;
    try {
      response = await answer;
    } catch (e) {
      response = null;
    }
    if (run !== currentRun) {
      return;
    }
    if (response === null || !response.ok) {
      const failure = response === null ? NO_SERVER : await readFailure(response);
      if (run === currentRun) {
        setText('picture-note', 'Obrázek nelze nakreslit: ' + failure.error);
      }
      return;
    }
    let bitmap;
    try {
      bitmap = await createImageBitmap(await response.blob());
    } catch (e) {
      if (run === currentRun) {
        setText('picture-note', 'Obrázek stavby se nepodařilo přečíst.');
      }
      return;
    }
    if (run !== currentRun) {
      bitmap.close();
      return;
    }
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    const context = canvas.getContext('2d');
    context.clearRect(0, 0, canvas.width, canvas.height);
    context.drawImage(bitmap, 0, 0);
    bitmap.close();
    canvas.hidden = false;
    setText('picture-note', 'Nákres stavby, ' + canvas.width + ' × ' + canvas.height + ' bodů.');
  }

  async function priceDesign(file) {
    const run = ++currentRun;
    const query = 'name=' + encodeURIComponent(file.name);
    $('error').hidden = true;
    $('result').hidden = true;
    $('picture').hidden = true;
    setText('picture-note', 'Kreslím stavbu…');
    setText('status', 'Počítám cenu návrhu ' + file.name + '…');
    document.body.classList.add('busy');

    // The three answers are asked for at once; the picture follows the
    // report when it comes.
    const report = post('api/report?format=json&' + query, file);
    const design = post('api/import?' + query, file);
    const picture = post('api/render?' + query, file);
    picture.catch(() => null);
    design.catch(() => null);

    let failure = null;
    let data = null;
    try {
      const response = await report;
      if (response.ok) {
        data = await response.json();
      } else {
        failure = await readFailure(response);
      }
    } catch (e) {
      failure = NO_SERVER;
    }
    let info = null;
    try {
      const response = await design;
      if (response.ok) {
        info = await response.json();
      }
    } catch (e) {
      info = null;
    }
    if (run !== currentRun) {
      return;
    }
    document.body.classList.remove('busy');
    if (failure !== null || data === null) {
      showError(failure || NO_SERVER);
      return;
    }
    showReport(data, info);
    setText(
      'status',
      'Hotovo: návrh ' + data.design + ' stojí ' + formatThousands(data.total) + ' stříbrných.'
    );
    await showPicture(run, picture);
  }

  // ---- choosing and dropping -------------------------------------------

  function setUpChoosing() {
    const input = $('file');
    input.addEventListener('change', () => {
      const file = input.files && input.files[0];
      if (file) {
        priceDesign(file);
      }
      // The same file chosen again is priced again.
      input.value = '';
    });

    const zone = $('drop');
    let depth = 0;
    const hasFiles = (event) =>
      event.dataTransfer && Array.from(event.dataTransfer.types || []).includes('Files');

    // The whole page takes the drop, so that a file dropped beside the zone
    // is priced too instead of being opened by the browser.
    document.addEventListener('dragenter', (event) => {
      if (!hasFiles(event)) {
        return;
      }
      event.preventDefault();
      depth++;
      zone.classList.add('dragging');
    });
    document.addEventListener('dragover', (event) => {
      if (!hasFiles(event)) {
        return;
      }
      event.preventDefault();
      event.dataTransfer.dropEffect = 'copy';
    });
    document.addEventListener('dragleave', () => {
      depth = Math.max(0, depth - 1);
      if (depth === 0) {
        zone.classList.remove('dragging');
      }
    });
    document.addEventListener('drop', (event) => {
      depth = 0;
      zone.classList.remove('dragging');
      // Text dragged into the search box is the browser's to drop.
      if (!hasFiles(event)) {
        return;
      }
      event.preventDefault();
      const files = event.dataTransfer.files;
      if (files.length === 0) {
        setText('status', 'Přetáhněte sem soubor s návrhem (.txt nebo .uoa).');
        return;
      }
      priceDesign(files[0]);
    });
  }

  // ---- the price list --------------------------------------------------

  const SHOWN_AT_MOST = 100;
  let priceItems = null; // the tree's lines, once loaded
  let priceLoading = null;

  function materialLine(material) {
    if (typeof material.amount === 'number' && Number.isFinite(material.amount)) {
      return material.name + ' (' + formatAmount(material.amount) + 'x)';
    }
    return typeof material.line === 'string' ? material.line : material.name;
  }

  function priceEntry(line, item) {
    const entry = element('li', undefined, 'price-item');
    entry.append(element('p', line, 'price-line'));
    const children = element('ul', undefined, 'price-children');
    children.append(element('li', item.price + ' stříbrných', 'price-price'));
    for (const material of Array.isArray(item.materials) ? item.materials : []) {
      children.append(element('li', materialLine(material), 'price-material'));
    }
    entry.append(children);
    return entry;
  }

  // The list's top-level lines as the price tree has them: one line per id
  // of an item, "name (id N)". The server sends the items in the tree's
  // order, each with its runs of ids; an item's own lines follow each other
  // in the order of their text.
  function treeLines(items) {
    const lines = [];
    for (const item of items) {
      if (!item || typeof item.name !== 'string') {
        continue;
      }
      const ids = [];
      for (const run of Array.isArray(item.ids) ? item.ids : []) {
        if (!Array.isArray(run)) {
          continue;
        }
        const first = Math.max(0, Number(run[0]));
        const last = Math.min(65535, Number(run[1]));
        for (let id = first; id <= last; id++) {
          ids.push(String(id));
        }
      }
      ids.sort();
      for (const id of ids) {
        const line = item.name + ' (id ' + id + ')';
        lines.push({ key: line.toLowerCase(), line: line, data: item });
      }
    }
    return lines;
  }

  function search() {
    const results = $('search-results');
    if (priceItems === null) {
      loadPrices();
      return;
    }
    const query = $('search').value.trim().toLowerCase();
    if (query === '') {
      results.replaceChildren();
      const count = priceItems.length;
      setText('search-summary', 'Ceník zná ' + count + ' ' + tiles(count) + ' (ID).');
      return;
    }
    const found = priceItems.filter((item) => item.key.includes(query));
    const shown = found.slice(0, SHOWN_AT_MOST);
    fill(results, shown.map((entry) => priceEntry(entry.line, entry.data)));
    let summary;
    if (found.length === 0) {
      summary = 'Nic takového ceník nemá.';
    } else {
      summary = 'Nalezeno: ' + found.length + ' ' + tiles(found.length) + '.';
      if (found.length > SHOWN_AT_MOST) {
        summary += ' Zobrazeno prvních ' + SHOWN_AT_MOST + ', upřesněte hledání.';
      }
    }
    setText('search-summary', summary);
  }

  function loadPrices() {
    if (priceLoading !== null) {
      return priceLoading;
    }
    setText('search-summary', 'Načítám ceník…');
    priceLoading = (async () => {
      try {
        const response = await fetch('api/prices', { cache: 'no-store' });
        if (!response.ok) {
          const failure = await readFailure(response);
          setText('search-summary', 'Ceník se nepodařilo načíst: ' + failure.error);
          return;
        }
        const data = await response.json();
        priceItems = treeLines(Array.isArray(data.items) ? data.items : []);
        search();
      } catch (e) {
        setText('search-summary', 'Ceník se nepodařilo načíst: ' + NO_SERVER.error);
      } finally {
        priceLoading = null;
      }
    })();
    return priceLoading;
  }

  // ---- the server's state ----------------------------------------------

  async function showServerStatus() {
    let data;
    try {
      const response = await fetch('api/status', { cache: 'no-store' });
      if (!response.ok) {
        return;
      }
      data = await response.json();
    } catch (e) {
      return;
    }
    const parts = [];
    const prices = data && data.prices;
    if (prices && prices.loaded) {
      let text = 'Ceník: ' + prices.items + ' ' +
        plural(prices.items, 'položka', 'položky', 'položek');
      const since = prices.since ? new Date(prices.since) : null;
      if (since && !Number.isNaN(since.getTime())) {
        text += ', načten ' + since.toLocaleString('cs-CZ');
      }
      parts.push(text + '.');
    } else {
      parts.push('Ceník není načten.');
    }
    if (prices && typeof prices.error === 'string' && prices.error !== '') {
      parts.push('Poslední načtení ceníku selhalo: ' + prices.error);
    }
    const art = data && data.art;
    const drawing = art && art.loaded ? 'je zapnuto' : 'není k dispozici';
    parts.push('Kreslení staveb ' + drawing + '.');
    setText('server-status', parts.join(' '));
  }

  function start() {
    setUpChoosing();
    $('search').addEventListener('input', search);
    loadPrices();
    showServerStatus();
  }

  start();
})();

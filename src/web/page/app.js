// The page of bvprice serve: prices and draws a design file that the player
// chooses or drops, and searches the price list.
//
// The server's addresses are relative, so that the page also works under a
// path of a reverse proxy.
//
// Every text that comes from a file (item and material names, the design's
// name, category and subsection, the file name, the server's messages) is
// set with textContent and never parsed as HTML, stands in a <bdi> of its
// own, so that a right-to-left override in it cannot turn the page's own
// words round, and is cut short when long, with the whole text on hover.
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
    if (magnitude >= 1e-4 && magnitude < 1e15) {
      // The whole part grouped as the total is, the decimals as they are.
      const [whole, fraction] = String(rounded).split('.');
      const grouped = (rounded < 0 ? '-' : '') + formatThousands(Math.abs(Number(whole)));
      return fraction === undefined ? grouped : grouped + ',' + fraction;
    }
    const [mantissa, exponent] = rounded.toExponential().split('e');
    const text = mantissa + 'E' + (exponent.startsWith('+') ? exponent.slice(1) : exponent);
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

  // A text from a file or from the list: isolated from the text around it,
  // and, when longer than SHORT_TEXT characters, cut there with the whole
  // text in its title. A name of 100,000 characters thus neither widens a
  // table nor makes the page tall, and costs the layout a few lines.
  const SHORT_TEXT = 160;

  function cut(text, length) {
    let end = length;
    // Not between the two halves of a character outside the BMP.
    const code = text.charCodeAt(end - 1);
    if (code >= 0xd800 && code <= 0xdbff) {
      end--;
    }
    return text.slice(0, end) + '…';
  }

  function external(text, className) {
    const value = typeof text === 'string' ? text : String(text ?? '');
    const node = element('bdi', value.length > SHORT_TEXT ? cut(value, SHORT_TEXT) : value, className);
    if (value.length > 24) {
      node.title = value;
    }
    return node;
  }

  // Fills an element with the page's own words and texts from outside:
  // strings are the page's, nodes stand for themselves.
  function compose(parent, parts) {
    parent.replaceChildren(
      ...parts.map((part) => (typeof part === 'string' ? document.createTextNode(part) : part))
    );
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

  // ---- the design ------------------------------------------------------

  let currentRun = 0;

  // The failure once: the server's error under the heading, and those of its
  // lines that do not repeat it. The status line stays empty; the box is an
  // alert of its own.
  function showError(failure) {
    $('result').hidden = true;
    compose($('error-text'), [external(failure.error)]);
    const lines = failure.lines.filter((line) => line !== failure.error);
    const list = $('error-lines');
    fill(list, lines.map((line) => element('li').appendChild(external(line)).parentNode));
    list.hidden = lines.length === 0;
    $('error').hidden = false;
    setText('status', '');
  }

  function showOptional(id, value) {
    const shown = typeof value === 'string' && value !== '';
    $(id).replaceChildren(...(shown ? [external(value)] : []));
    $(id).hidden = !shown;
    $(id + '-label').hidden = !shown;
  }

  function itemRow(item) {
    const row = document.createElement('tr');
    row.append(element('td', String(item.count), 'num count'));
    const name = element('td', undefined, 'name');
    name.append(external(item.name, 'item-name'));
    if (Array.isArray(item.materials) && item.materials.length > 0) {
      const used = element('span', undefined, 'item-materials');
      item.materials.forEach((m, k) => {
        used.append(k === 0 ? '' : ', ', external(m.name), ' ' + formatAmount(m.amount) + 'x');
      });
      name.append(used);
    }
    row.append(name);
    row.append(element('td', String(item.id), 'num id'));
    row.append(element('td', formatThousands(item.unit_price), 'num price'));
    row.append(element('td', formatThousands(item.subtotal), 'num subtotal'));
    return row;
  }

  function showReport(report, design) {
    compose($('design-file'), [external(typeof report.design === 'string' ? report.design : '')]);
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
        row.append(element('td', undefined, 'name').appendChild(external(m.name)).parentNode);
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

  // The picture the server drew, from the base64 PNG of its answer.
  async function showPicture(run, data) {
    const canvas = $('picture');
    const picture = data && data.picture;
    if (!picture || typeof picture.png !== 'string') {
      const why = data && typeof data.picture_error === 'string' ? data.picture_error : '';
      compose($('picture-note'), ['Obrázek nelze nakreslit: ', external(why)]);
      return;
    }
    let bitmap;
    try {
      const bytes = Uint8Array.from(atob(picture.png), (c) => c.charCodeAt(0));
      bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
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

  // What the server takes: its limits from /api/status, once known.
  let limits = null;
  // Whether the server has a price list to price with; null until asked.
  let pricesLoaded = null;

  // Sends the design once, to api/design, and answers with the status and
  // the parsed JSON (null when the body is none). An upload still going
  // after a second shows its progress.
  function upload(path, file, run) {
    return new Promise((resolve) => {
      const request = new XMLHttpRequest();
      const box = $('upload');
      const bar = $('upload-progress');
      bar.value = 0;
      let sent = false;
      const timer = setTimeout(() => {
        if (run === currentRun) {
          box.hidden = false;
        }
      }, 1000);
      const done = (answer) => {
        clearTimeout(timer);
        if (run === currentRun) {
          box.hidden = true;
        }
        resolve(answer);
      };
      request.upload.addEventListener('progress', (event) => {
        if (event.lengthComputable && event.total > 0) {
          bar.value = event.loaded / event.total;
        }
      });
      request.upload.addEventListener('load', () => {
        sent = true;
        // What is left is the server's: the bar runs without a measure.
        bar.removeAttribute('value');
        setText('upload-label', 'Návrh odeslán, server počítá…');
      });
      request.addEventListener('load', () => {
        let data = null;
        try {
          data = JSON.parse(request.responseText);
        } catch (e) {
          data = null;
        }
        done({ status: request.status, data: data, sent: sent });
      });
      request.addEventListener('error', () => done(null));
      request.addEventListener('abort', () => done(null));
      request.addEventListener('timeout', () => done(null));
      setText('upload-label', 'Odesílám návrh…');
      request.open('POST', path);
      request.setRequestHeader('Content-Type', 'application/octet-stream');
      request.send(file);
    });
  }

  // What a failed answer says: the server's error JSON when it sent one,
  // otherwise a message of our own. Never the raw body.
  function failureOf(answer) {
    if (answer === null) {
      return NO_SERVER;
    }
    const data = answer.data;
    if (data && typeof data.error === 'string' && data.error !== '') {
      const lines = Array.isArray(data.lines)
        ? data.lines.filter((line) => typeof line === 'string' && line !== '')
        : [];
      return { error: data.error, lines: lines };
    }
    return { error: 'Server odpověděl neočekávaně (stav ' + answer.status + ').', lines: [] };
  }

  function tooBig(file) {
    const most = limits && Number(limits.design_bytes);
    if (!most || file.size <= most) {
      return null;
    }
    return {
      error: 'Soubor stavby je větší než ' + formatThousands(most) + ' bajtů, které server přijme.',
      lines: []
    };
  }

  async function priceDesign(file) {
    if (pricesLoaded === false) {
      // The chooser is away meanwhile; a file dropped anyway is not sent.
      showUnavailable();
      return;
    }
    const run = ++currentRun;
    const query = 'name=' + encodeURIComponent(file.name);
    $('error').hidden = true;
    $('result').hidden = true;
    $('picture').hidden = true;
    setText('picture-note', 'Kreslím stavbu…');
    compose($('status'), ['Počítám cenu návrhu ', external(file.name), '…']);
    const refused = tooBig(file);
    if (refused !== null) {
      showError(refused);
      return;
    }
    document.body.classList.add('busy');

    // One upload answers with the report, the design's texts and the
    // picture.
    const answer = await upload('api/design?' + query, file, run);
    if (run !== currentRun) {
      return;
    }
    document.body.classList.remove('busy');
    const data = answer && answer.status === 200 ? answer.data : null;
    if (data === null || !data.report) {
      showError(failureOf(answer));
      if (answer && answer.status === 503 && data && /Ceník/.test(String(data.error))) {
        showServerStatus();
      }
      return;
    }
    showReport(data.report, data.design);
    compose($('status'), [
      'Hotovo: návrh ',
      external(data.report.design),
      ' stojí ' + formatThousands(data.report.total) + ' stříbrných.'
    ]);
    await showPicture(run, data);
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

  const SHOWN_AT_MOST = 50;
  let priceItems = null; // the tree's items, once loaded
  let priceLoading = null;

  function materialLine(material) {
    const line = element('li', undefined, 'price-material');
    if (typeof material.amount === 'number' && Number.isFinite(material.amount)) {
      compose(line, [external(material.name), ' (' + formatAmount(material.amount) + 'x)']);
    } else {
      line.append(external(typeof material.line === 'string' ? material.line : material.name));
    }
    return line;
  }

  function priceEntry(item, id) {
    const entry = element('li', undefined, 'price-item');
    const line = element('p', undefined, 'price-line');
    compose(line, [external(item.name), ' (id ' + id + ')']);
    entry.append(line);
    const children = element('ul', undefined, 'price-children');
    children.append(element('li', item.price + ' stříbrných', 'price-price'));
    for (const material of Array.isArray(item.materials) ? item.materials : []) {
      children.append(materialLine(material));
    }
    entry.append(children);
    return entry;
  }

  // The list's top-level lines as the price tree has them: one line per id
  // of an item, "name (id N)". The server sends the items in the tree's
  // order, each with its runs of ids; an item's own lines follow each other
  // in the order of their text. Each item keeps its name in lower case once,
  // whatever the number of its ids.
  function treeItems(items) {
    const out = [];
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
      if (ids.length > 0) {
        out.push({ key: item.name.toLowerCase(), ids: ids, data: item });
      }
    }
    return out;
  }

  function lineCount(items) {
    return items.reduce((sum, item) => sum + item.ids.length, 0);
  }

  // The lines whose lower-case text holds the query, in the tree's order:
  // at most `keep` of them, and how many there are. A line is the name and
  // " (id N)": when the name holds the query, every line of the item does;
  // otherwise only a match that reaches into " (id N)" can, and that is
  // looked for in the name's last letters and the suffix alone, so that a
  // keystroke costs one pass over the names.
  function findLines(items, query, keep) {
    const shown = [];
    let found = 0;
    for (const item of items) {
      if (item.key.includes(query)) {
        for (const id of item.ids) {
          if (shown.length < keep) {
            shown.push([item.data, id]);
          }
        }
        found += item.ids.length;
        continue;
      }
      const tail = query.length > 1 ? item.key.slice(-(query.length - 1)) : '';
      for (const id of item.ids) {
        if ((tail + ' (id ' + id + ')').includes(query)) {
          if (shown.length < keep) {
            shown.push([item.data, id]);
          }
          found++;
        }
      }
    }
    return { shown, found };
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
      const count = lineCount(priceItems);
      setText('search-summary', 'Ceník zná ' + count + ' ' + tiles(count) + ' (ID).');
      return;
    }
    const { shown, found } = findLines(priceItems, query, SHOWN_AT_MOST);
    fill(results, shown.map(([item, id]) => priceEntry(item, id)));
    let summary;
    if (found === 0) {
      summary = 'Nic takového ceník nemá.';
    } else {
      summary = 'Nalezeno: ' + found + ' ' + tiles(found) + '.';
      if (found > SHOWN_AT_MOST) {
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
        priceItems = treeItems(Array.isArray(data.items) ? data.items : []);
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

  // Without a price list the server cannot price a design: the chooser
  // gives way to a note saying so until the list is there.
  function showUnavailable(reason) {
    $('choosing').hidden = true;
    $('file').disabled = true;
    $('unavailable').hidden = false;
    if (typeof reason === 'string' && reason !== '') {
      compose($('unavailable-reason'), ['Proč: ', external(reason)]);
      $('unavailable-reason').hidden = false;
    }
  }

  function showAvailable() {
    $('unavailable').hidden = true;
    $('file').disabled = false;
    $('choosing').hidden = false;
  }

  const STATUS_AGAIN_MS = 15000;
  let statusTimer = null;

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
    limits = data && data.limits ? data.limits : null;
    const parts = [];
    const prices = data && data.prices;
    const error = prices && typeof prices.error === 'string' && prices.error !== '' ? prices.error : '';
    pricesLoaded = Boolean(prices && prices.loaded);
    if (pricesLoaded) {
      let text = 'Ceník: ' + prices.items + ' ' +
        plural(prices.items, 'položka', 'položky', 'položek');
      const since = prices.since ? new Date(prices.since) : null;
      if (since && !Number.isNaN(since.getTime())) {
        text += ', načten ' + since.toLocaleString('cs-CZ');
      }
      parts.push(text + '.');
      showAvailable();
      if (priceItems === null && priceLoading === null) {
        loadPrices();
      }
    } else {
      parts.push('Ceník není načten.');
      showUnavailable(error);
      // Asked again until the server has its list.
      clearTimeout(statusTimer);
      statusTimer = setTimeout(showServerStatus, STATUS_AGAIN_MS);
    }
    if (error !== '') {
      parts.push('Poslední načtení ceníku selhalo: ');
    }
    const art = data && data.art;
    const drawing = art && art.loaded ? 'je zapnuto' : 'není k dispozici';
    const tail = 'Kreslení staveb ' + drawing + '.';
    if (error !== '') {
      compose($('server-status'), [parts.join(' '), external(error), ' ' + tail]);
    } else {
      setText('server-status', parts.join(' ') + ' ' + tail);
    }
  }

  function start() {
    setUpChoosing();
    $('search').addEventListener('input', search);
    loadPrices();
    showServerStatus();
  }

  start();
})();

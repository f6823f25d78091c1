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

  // ---- the picture, what is where in it, and its floors -----------------

  // The design now shown: its report's items by id, the ids the list lacks,
  // the palette of component ids, and the pictures (the whole house and the
  // cut-aways of the lower floors), each with its pick map decoded on first
  // use.
  let shown = null;

  function bytesOf(base64) {
    return Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  }

  // The pick map's runs (two little-endian int32 each: component + 1, 0 for
  // none, and the run's length) as one cell per pixel.
  function decodePick(view) {
    if (view.cells) {
      return view.cells;
    }
    const cells = new Int32Array(view.width * view.height);
    if (typeof view.pick === 'string') {
      const bytes = bytesOf(view.pick);
      const data = new DataView(bytes.buffer);
      let at = 0;
      for (let k = 0; k + 8 <= bytes.length; k += 8) {
        const value = data.getInt32(k, true);
        const length = data.getInt32(k + 4, true);
        const end = Math.min(cells.length, at + Math.max(0, length));
        cells.fill(value, at, end);
        at = end;
      }
    }
    view.cells = cells;
    return cells;
  }

  function hex(id) {
    return '0x' + id.toString(16).toUpperCase().padStart(4, '0');
  }

  // The id of the tile drawn at a pixel of the picture shown, or null.
  function idAt(x, y) {
    const view = shown && shown.view;
    if (!view || x < 0 || y < 0 || x >= view.width || y >= view.height) {
      return null;
    }
    const component = decodePick(view)[y * view.width + x] - 1;
    if (component < 0 || component >= shown.components.length) {
      return null;
    }
    return shown.components[component];
  }

  function showPick(id) {
    const info = $('pick-info');
    if (id === null) {
      setText('pick-info', 'Ukažte na díl stavby: řeknu, co to je a kolik stojí.');
      return;
    }
    const item = shown.items.get(id);
    const head = id + ' / ' + hex(id) + ': ';
    if (item) {
      compose(info, [head, external(item.name), ', ' + formatThousands(item.unit_price) +
        ' stříbrných za kus']);
    } else {
      setText('pick-info', head + 'není v ceníku');
    }
  }

  function pointAt(event) {
    const canvas = $('picture');
    const box = canvas.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) {
      return null;
    }
    const x = Math.floor(((event.clientX - box.left) * canvas.width) / box.width);
    const y = Math.floor(((event.clientY - box.top) * canvas.height) / box.height);
    return idAt(x, y);
  }

  // The tiles the list lacks, tinted on a layer over the picture.
  function drawTint() {
    const layer = $('tint');
    const view = shown && shown.view;
    const on = $('tint-missing').checked && view;
    layer.hidden = !on;
    if (!on) {
      return;
    }
    layer.width = view.width;
    layer.height = view.height;
    const context = layer.getContext('2d');
    const image = context.createImageData(view.width, view.height);
    const cells = decodePick(view);
    const lacking = shown.components.map((id) => shown.missing.has(id));
    for (let k = 0; k < cells.length; k++) {
      const component = cells[k] - 1;
      if (component >= 0 && lacking[component]) {
        image.data[4 * k] = 230;
        image.data[4 * k + 1] = 0;
        image.data[4 * k + 2] = 60;
        image.data[4 * k + 3] = 170;
      }
    }
    context.putImageData(image, 0, 0);
  }

  // Draws one picture of the answer (the whole house or a floor's
  // cut-away) from its base64 PNG.
  async function drawView(run, view) {
    const canvas = $('picture');
    let bitmap;
    try {
      bitmap = await createImageBitmap(new Blob([bytesOf(view.png)], { type: 'image/png' }));
    } catch (e) {
      if (run === currentRun) {
        setText('picture-note', 'Obrázek stavby se nepodařilo přečíst.');
      }
      return false;
    }
    if (run !== currentRun) {
      bitmap.close();
      return false;
    }
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    const context = canvas.getContext('2d');
    context.clearRect(0, 0, canvas.width, canvas.height);
    context.drawImage(bitmap, 0, 0);
    bitmap.close();
    canvas.hidden = false;
    shown.view = view;
    drawTint();
    return true;
  }

  function floorSummary(floor) {
    const parts = ['Patro ' + floor.number + ': ' + floor.components + ' ' + tiles(floor.components) +
      ', ' + formatThousands(floor.subtotal) + ' stříbrných'];
    const missing = Array.isArray(floor.missing) ? floor.missing : [];
    parts.push(missing.length === 0 ? 'ceník zná všechny jeho díly' :
      'ceník nezná ID ' + missing.join(', '));
    return parts.join('; ') + '.';
  }

  // The floor chosen: the cut-away of floors 1 to k (the whole house for
  // "Vše" and for the top floor) and the floor's own sums.
  async function chooseFloor(run) {
    const value = $('floor').value;
    const floors = shown.report.floors;
    const floor = floors.find((f) => String(f.number) === value) || null;
    const top = floors.length > 0 ? floors[floors.length - 1].number : 0;
    const cut = floor === null ? null : shown.floorViews.get(floor.number);
    const view = cut || shown.whole;
    $('floor-summary').hidden = floor === null;
    // A design of more floors than the answer has cut-aways for shows the
    // floor's sums over the whole house, and says so.
    const whole = floor !== null && !cut && floor.number !== top ? ' Nákres ukazuje celou stavbu.' : '';
    setText('floor-summary', floor === null ? '' : floorSummary(floor) + whole);
    await drawView(run, view);
    showPick(null);
  }

  // The picture the server drew, with its tools.
  async function showPicture(run, data) {
    const picture = data && data.picture;
    $('picture-tools').hidden = true;
    if (!picture || typeof picture.png !== 'string') {
      const why = data && typeof data.picture_error === 'string' ? data.picture_error : '';
      compose($('picture-note'), ['Obrázek nelze nakreslit: ', external(why)]);
      return;
    }
    shown.whole = picture;
    shown.components = Array.isArray(data.components) ? data.components : [];
    shown.floorViews = new Map(
      (Array.isArray(data.floor_pictures) ? data.floor_pictures : []).map((f) => [f.floor, f])
    );
    const floors = Array.isArray(shown.report.floors) ? shown.report.floors : [];
    const select = $('floor');
    fill(select, [element('option', 'Vše'), ...floors.map((f) => element('option', String(f.number)))]);
    select.options[0].value = '';
    if (!(await drawView(run, picture))) {
      return;
    }
    $('picture-tools').hidden = false;
    showPick(null);
    setText('picture-note', 'Nákres stavby, ' + picture.width + ' × ' + picture.height + ' bodů.');
  }

  function setUpPicture() {
    const canvas = $('picture');
    canvas.addEventListener('pointermove', (event) => showPick(pointAt(event)));
    canvas.addEventListener('pointerdown', (event) => showPick(pointAt(event)));
    canvas.addEventListener('pointerleave', (event) => {
      if (event.pointerType === 'mouse') {
        showPick(null);
      }
    });
    $('tint-missing').addEventListener('change', drawTint);
    $('floor').addEventListener('change', () => chooseFloor(currentRun));
    $('print').addEventListener('click', () => window.print());
  }

  // The report in the server's own CSV and text, to save.
  const savedLinks = [];
  function offerSaving(data) {
    while (savedLinks.length > 0) {
      URL.revokeObjectURL(savedLinks.pop());
    }
    for (const [id, text, type] of [
      ['save-csv', data.csv, 'text/csv;charset=utf-8'],
      ['save-text', data.text, 'text/plain;charset=utf-8']
    ]) {
      const link = $(id);
      if (typeof text === 'string') {
        const url = URL.createObjectURL(new Blob([text], { type: type }));
        savedLinks.push(url);
        link.href = url;
        link.hidden = false;
      } else {
        link.removeAttribute('href');
        link.hidden = true;
      }
    }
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
    $('tint').hidden = true;
    $('picture-tools').hidden = true;
    shown = null;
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
    shown = {
      report: data.report,
      items: new Map((Array.isArray(data.report.items) ? data.report.items : []).map((i) => [i.id, i])),
      missing: new Set((Array.isArray(data.report.missing) ? data.report.missing : []).map((m) => m.id)),
      components: [],
      view: null
    };
    $('tint-missing').checked = false;
    $('floor-summary').hidden = true;
    offerSaving(data);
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
      const changed = prices.changed;
      const at = changed && changed.at ? new Date(changed.at) : null;
      if (at && !Number.isNaN(at.getTime())) {
        parts.push('Ceník se naposledy změnil ' + at.toLocaleString('cs-CZ') + ': přidáno ' +
          changed.added + ', odebráno ' + changed.removed + ', přeceněno ' + changed.repriced +
          ' ID.');
      }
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
    setUpPicture();
    $('search').addEventListener('input', search);
    loadPrices();
    showServerStatus();
  }

  start();
})();

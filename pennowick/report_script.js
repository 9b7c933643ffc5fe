// Review script of the hits report.  pennowick embeds this file into every
// page it writes, in a script element placed after the table, so the table
// exists when the script runs.  Everything the reviewer does lives in the
// table of the open page; the script only remembers whether the table was
// edited since it was last saved to a yes-rows file or loaded from one, so
// that the browser asks before that work is thrown away.
//
// A row is marked for production when its third cell reads "yes" (any case,
// white space around it allowed); marked rows carry the class
// "yes-highlight".  The yes-rows file holds one marked row per line: the
// cells' rendered text joined by TAB, lines joined by a single LF, no line
// end after the last one.
//
// Beside that, the page keeps every exported or saved line to one row of
// its own: no line break or TAB can be typed or pasted into a cell (Enter
// moves down a row, a paste comes in as plain text on one line).  It saves
// and continues a whole review (every row with a mark or a note), narrows
// the rows with a filter, and keeps a table of any length within what the
// browser can lay out.

(function () {
  "use strict";

  const YES_HIGHLIGHT = "yes-highlight";
  const YES_ROWS_FILE_NAME = "mft_hits_yes.txt";

  function isYes(text) {
    return text.trim().toLowerCase() === "yes";
  }

  // Text with no white space but single spaces between other characters:
  // rendered, it reads exactly as written.
  const PLAIN_TEXT = /^(?:\S+(?: \S+)*)?$/;

  // A cell's rendered text, as innerText gives it.  A cell holding plain
  // text alone shows its text content as it is, and that is read without
  // laying out the page; on a table of many thousand rows the layout that
  // innerText needs first is what the reviewer waits for.  Every other cell
  // (line breaks, TABs, runs of spaces, elements) is asked for innerText.
  //
  // Table bodies out of view are not laid out (their style gives them
  // content-visibility: auto), and innerText reads the cells of such a body
  // as empty.  So before it asks innerText about a cell in one, the table
  // lays out all its bodies, until the current task ends: an export pays
  // for that layout once, however many cells it reads.
  function shownText(cell) {
    if (cell.firstElementChild === null) {
      const text = cell.textContent;
      if (PLAIN_TEXT.test(text)) return text;
    }
    // (A browser without checkVisibility skips no content either.)
    if (typeof cell.checkVisibility === "function" &&
        !cell.checkVisibility({ contentVisibilityAuto: true })) {
      layOutAllRows();
    }
    return cell.innerText;
  }

  const ALL_ROWS_LAID_OUT = "all-rows-laid-out";

  // A table shown through a window (see drawWindow) displays all its rows
  // for that time too.
  function layOutAllRows() {
    const table = document.getElementById("hitsTable");
    if (table.classList.contains(ALL_ROWS_LAID_OUT)) return;
    table.classList.add(ALL_ROWS_LAID_OUT);
    const windowed = table.classList.contains("windowed");
    table.classList.remove("windowed");
    setTimeout(function () {
      table.classList.remove(ALL_ROWS_LAID_OUT);
      if (windowed) table.classList.add("windowed");
    }, 0);
  }

  // A data row with at least three cells whose third cell's rendered text
  // reads "yes".
  function isMarkedRow(row) {
    return row.cells.length >= 3 && isYes(shownText(row.cells[2]));
  }

  // Downloads the marked rows as a yes-rows file, or tells the reviewer
  // that there are none.
  function exportYesRows() {
    const table = document.getElementById("hitsTable");
    const lines = [];
    for (let i = 1; i < table.rows.length; i++) {
      const row = table.rows[i];
      if (!isMarkedRow(row)) continue;
      const fields = [];
      for (const cell of row.cells) fields.push(shownText(cell));
      lines.push(fields.join("\t"));
    }
    if (lines.length === 0) {
      alert("No rows marked 'Yes' found.");
      return;
    }
    const blob = new Blob([lines.join("\n")], { type: "text/plain" });
    const url = URL.createObjectURL(blob);
    const link = document.createElement("a");
    link.href = url;
    link.download = YES_ROWS_FILE_NAME;
    link.click();
    markSaved();
    // The click has handed the blob itself to the download; the URL is not
    // needed once control has gone back to the browser.
    setTimeout(function () {
      URL.revokeObjectURL(url);
    }, 0);
  }

  // Removes every row below the header and sets the count to 0.
  //
  // The rows go in one range deletion.  Deleting them one by one is
  // quadratic on a report of 50,000 hits: the live `rows` collection is
  // counted anew after every deletion, and once the reviewer has typed into
  // a cell, every single removal is slow as well; either way it takes
  // minutes, where the range takes about a second.
  function clearRows() {
    const table = document.getElementById("hitsTable");
    const rows = table.rows;
    if (rows.length > 1) {
      // Focus and caret leave the rows first: a focused cell removed with
      // its row makes the browser check every body that is out of view in
      // each of the next frames, which took minutes on a large table.
      leaveRows(table);
      const range = document.createRange();
      range.setStartBefore(rows[1]);
      range.setEndAfter(rows[rows.length - 1]);
      range.deleteContents();
      // The range leaves the last body in place, emptied: rows imported
      // next go on from the header's body, as they would into one body.
      for (const body of Array.from(table.tBodies)) {
        if (body.rows.length === 0) body.remove();
      }
    }
    document.getElementById("hitCount").textContent = "0";
    rowsChanged(0);
  }

  // The Clear Table button: asks first when there is work not yet exported
  // or saved.
  function clearTable() {
    if (unsaved && !confirm(CLEAR_QUESTION)) return;
    clearRows();
  }

  const CLEAR_QUESTION =
    "Marks or notes were changed since the last export or save. " +
    "Clear the table and lose them?";
  const LOAD_QUESTION =
    "Marks or notes were changed since the last export or save. " +
    "Load the file in place of every row and lose them?";

  // Takes the focus and the selection out of `table`, if they are in it.
  function leaveRows(table) {
    const active = document.activeElement;
    if (active !== null && table.contains(active)) active.blur();
    const selection = getSelection();
    if (selection.rangeCount > 0 &&
        table.contains(selection.getRangeAt(0).commonAncestorContainer)) {
      selection.removeAllRanges();
    }
  }

  // Where table.insertRow(-1) puts a new row: the last table body, else
  // the table itself when rows are its children, else a new body.
  function rowContainer(table) {
    const bodies = table.tBodies;
    if (bodies.length > 0) return bodies[bodies.length - 1];
    for (const child of table.children) {
      if (child instanceof HTMLTableRowElement) return table;
    }
    return table.appendChild(document.createElement("tbody"));
  }

  // Rows per table body, as pennowick writes them: the page lays out, and
  // skips while out of view, whole bodies.  Even, so that each body starts
  // on an odd row and the stripe of even rows falls as in a single body.
  const ROWS_PER_BODY = 100;

  // Appends `rows` where table.insertRow(-1) would put them, in bodies of
  // ROWS_PER_BODY rows: the last body is filled up to that size first.
  function appendRows(table, rows) {
    if (rows.length === 0) return;
    let container = rowContainer(table);
    const held = container.rows.length;
    let room = !(container instanceof HTMLTableSectionElement) ? rows.length
        : held === 0 ? ROWS_PER_BODY
        : (ROWS_PER_BODY - held % ROWS_PER_BODY) % ROWS_PER_BODY;
    let at = 0;
    const bodies = document.createDocumentFragment();
    while (at < rows.length) {
      const part = document.createDocumentFragment();
      for (const end = Math.min(rows.length, at + room); at < end; at++) {
        part.appendChild(rows[at]);
      }
      container.appendChild(part);
      container = bodies.appendChild(document.createElement("tbody"));
      room = ROWS_PER_BODY;
    }
    if (container.firstChild === null) container.remove();
    table.appendChild(bodies);
  }

  // Replaces the table's rows with those of the chosen yes-rows file.  Every
  // non-blank line becomes a row with one editable cell per TAB-separated
  // field.  Only LF ends a line, so the CR of a CR LF file stays at the end
  // of the row's last field.
  function importFromTxt(event) {
    const file = event.target.files[0];
    if (!file) return;
    if (unsaved && !confirm(LOAD_QUESTION)) {
      // Choosing the same file again is then a change again.
      event.target.value = "";
      return;
    }
    const reader = new FileReader();
    reader.onload = function () {
      clearRows();
      const table = document.getElementById("hitsTable");
      const rows = [];
      let marked = 0;
      for (const piece of reader.result.split("\n")) {
        if (piece.trim() === "") continue;
        const row = rowOfFields(piece.split("\t"));
        if (row.className !== "") marked++;
        rows.push(row);
      }
      appendRows(table, rows);
      document.getElementById("hitCount").textContent =
        String(table.rows.length - 1);
      markSaved();
      rowsChanged(marked);
    };
    reader.readAsText(file, "UTF-8");
  }

  // A row as a loaded line makes it: one editable cell per field, set as
  // text (a field holding tags shows them), highlighted when the third
  // reads yes.  Rows are built apart from the page, from copies of one row
  // and one cell, and go into it a body at a time: about half the script
  // time of inserting row by row and cell by cell into the table.
  const protoRow = document.createElement("tr");
  const protoCell = document.createElement("td");
  protoCell.setAttribute("contenteditable", "true");

  function rowOfFields(fields) {
    const row = protoRow.cloneNode(false);
    for (let j = 0; j < fields.length; j++) {
      const cell = protoCell.cloneNode(false);
      cell.textContent = fields[j];
      row.appendChild(cell);
      if (j === 2 && isYes(fields[j])) row.classList.add(YES_HIGHLIGHT);
    }
    return row;
  }

  // Whether cells were edited since the page was opened, since the last
  // export that downloaded a file, or since the last import.  While they
  // were, leaving the page (closing, reloading, going elsewhere) makes the
  // browser ask first.  The listener is registered only while there is
  // something to lose: some browsers keep a page that has one out of their
  // back-forward cache, which a page with nothing unsaved need not suffer.
  let unsaved = false;

  function askBeforeLeaving(event) {
    event.preventDefault();
    // Browsers that predate preventDefault here ask when this is set.
    event.returnValue = true;
  }

  function markUnsaved() {
    if (unsaved) return;
    unsaved = true;
    window.addEventListener("beforeunload", askBeforeLeaving);
  }

  function markSaved() {
    if (!unsaved) return;
    unsaved = false;
    window.removeEventListener("beforeunload", askBeforeLeaving);
  }

  // Any input in a cell is an edit.  Typing in a row's third cell also
  // switches the row's highlight on or off.  The target of an input event
  // in an editable cell is the cell itself.
  function onTableInput(event) {
    markUnsaved();
    const cell = event.target;
    if (!(cell instanceof HTMLTableCellElement)) return;
    const row = cell.parentElement;
    if (cell.cellIndex === 2) {
      const was = row.classList.contains(YES_HIGHLIGHT);
      row.classList.toggle(YES_HIGHLIGHT, isYes(shownText(cell)));
      if (was !== row.classList.contains(YES_HIGHLIGHT)) {
        setMarkedCount(markedCount + (was ? -1 : 1));
      }
    }
    rowEdited(row);
  }

  // Each row is laid out on its own, as a grid (typing in a row lays out
  // that row and its body, and bodies out of view are not laid out at
  // all), so the table no longer gives all rows the widths of its header
  // cells: the rows take them from the table's --col-N properties instead,
  // N counted from 1.  Once a
  // reviewer has dragged a header cell's resize grip, that cell has a width
  // of its own, and every row follows it: column N gets that width, and the
  // table widens when the columns need more than the window gives them.  The
  // snippet column takes the rest, never less than its width (or its
  // minimum, 167 px, while nobody has resized it).
  const MIN_COLUMN_WIDTH = 167;
  const SNIPPET_COLUMN = 1;

  // The border-box width that `cell`'s own width gives it.
  function ownWidth(cell) {
    const style = getComputedStyle(cell);
    let width = parseFloat(cell.style.width);
    if (style.boxSizing !== "border-box") {
      width += parseFloat(style.paddingLeft) + parseFloat(style.paddingRight) +
               parseFloat(style.borderLeftWidth) +
               parseFloat(style.borderRightWidth);
    }
    return width;
  }

  function followHeaderWidths(table) {
    const header = table.rows[0];
    if (!header) return;
    const observer = new ResizeObserver(function () {
      const cells = Array.from(header.cells);
      if (cells.every((cell) => cell.style.width === "")) return;
      let total = parseFloat(getComputedStyle(header).borderLeftWidth);
      cells.forEach(function (cell, i) {
        let width;
        if (cell.style.width !== "") {
          width = ownWidth(cell);
          table.style.setProperty("--col-" + (i + 1), width + "px");
        } else {
          width = i === SNIPPET_COLUMN ? MIN_COLUMN_WIDTH
                                       : cell.getBoundingClientRect().width;
        }
        total += width;
      });
      table.style.setProperty("--row-width", total + "px");
    });
    for (const cell of header.cells) observer.observe(cell);
  }

  // The width the Produce to Client column needs for its header on one
  // line, border and padding included, handed to the page's style as
  // --produce-header: in a wide window (WIDE_WINDOW, the media query of the
  // page's rule that reads the property) that column takes at least this.
  // The text is measured in the header cell's font on a canvas, which
  // needs the cell's style but no layout of the table.
  //
  // Setting the property makes the browser style every row of the table
  // again, so it is measured and set only once the window is wide enough
  // for the property to matter: at once if it is (before the first frame,
  // which needs the cell's style anyway), else when it becomes so.
  const PRODUCE_COLUMN = 2;
  const WIDE_WINDOW = "(min-width: 1440px)";

  function measureProduceHeader(table) {
    const header = table.rows[0];
    if (!header || header.cells.length <= PRODUCE_COLUMN) return;
    const cell = header.cells[PRODUCE_COLUMN];
    const style = getComputedStyle(cell);
    const context = document.createElement("canvas").getContext("2d");
    if (context === null) return;
    context.font = [style.fontStyle, style.fontWeight, style.fontSize,
                    style.fontFamily].join(" ");
    const text = context.measureText(cell.textContent.trim()).width;
    const width = text + parseFloat(style.paddingLeft) +
                  parseFloat(style.paddingRight) +
                  parseFloat(style.borderLeftWidth) +
                  parseFloat(style.borderRightWidth);
    table.style.setProperty("--produce-header", Math.ceil(width) + "px");
  }

  function fitProduceHeaderInWideWindows(table) {
    const wide = matchMedia(WIDE_WINDOW);
    if (wide.matches) {
      measureProduceHeader(table);
      return;
    }
    wide.addEventListener("change", function measureOnce() {
      if (!wide.matches) return;
      wide.removeEventListener("change", measureOnce);
      measureProduceHeader(table);
    });
  }

  // ---- One line per row: what typing and pasting may put into a cell.

  // Line breaks and TABs as they come from the clipboard or a drop.
  const BREAKS_AND_TABS = /\r\n|[\r\n\t\u2028\u2029]/g;

  function oneLine(text) {
    return text.replace(BREAKS_AND_TABS, " ");
  }

  function editableCell(node) {
    const element = node instanceof Element ? node : node && node.parentElement;
    const cell = element && element.closest("td, th");
    return cell && cell.isContentEditable &&
        cell.closest("table") === hitsTable ? cell : null;
  }

  // Pasted or dropped content goes in as plain text on one line, through
  // the editor, so that undo and the input event work as for typing.
  function insertPlainText(text) {
    document.execCommand("insertText", false, oneLine(text));
  }

  function onPaste(event) {
    if (!editableCell(event.target) || !event.clipboardData) return;
    event.preventDefault();
    insertPlainText(event.clipboardData.getData("text/plain"));
  }

  function onDrop(event) {
    const cell = editableCell(event.target);
    if (!cell || !event.dataTransfer) return;
    event.preventDefault();
    const text = event.dataTransfer.getData("text/plain");
    const at = document.caretRangeFromPoint(event.clientX, event.clientY);
    if (at === null || !cell.contains(at.startContainer)) return;
    cell.focus();
    const selection = getSelection();
    selection.removeAllRanges();
    selection.addRange(at);
    insertPlainText(text);
  }

  // What gets past the key and paste handlers (an input method, a
  // browser's own commands): no paragraph or line break, and text that
  // would bring one is put in on one line.
  function onBeforeInput(event) {
    if (!editableCell(event.target)) return;
    const type = event.inputType;
    if (type === "insertParagraph" || type === "insertLineBreak") {
      event.preventDefault();
      return;
    }
    let text = event.data;
    if (text == null && event.dataTransfer) {
      text = event.dataTransfer.getData("text/plain");
    }
    if (type.startsWith("insert") && typeof text === "string" &&
        (text !== oneLine(text) || type.startsWith("insertFrom")) &&
        event.cancelable) {
      event.preventDefault();
      insertPlainText(text);
    }
  }

  // ---- The rows' index: text for the filter, marks and notes.
  //
  // Read from the cells' text content once, row after row, in slices
  // between which the page answers, and kept current as cells are edited.
  // `rows` are the table's data rows in order; `texts` the text of each
  // row (see rowText); `flags` whether each is marked and whether it has
  // notes.  The terms' counts are taken on the way.

  const NOTES_COLUMN = 3;
  const MARKED = 1;
  const HAS_NOTES = 2;
  // Milliseconds of reading in one slice, and rows read between looks at
  // the clock.
  const SLICE_MS = 8;
  const SLICE_STEP = 100;

  const index = {
    rows: [],
    texts: [],
    flags: new Uint8Array(0),
    next: null,      // the next row to read, or null when all are read
    complete: false,
    terms: null,     // a termCounter of the keywords, made when first read
    termCounts: [],  // hit lines holding each
    generation: 0,   // bumped when the rows are listed anew
  };

  // The number of data rows, kept so that a long table is not counted
  // again.
  let rowCount = 0;

  function rowFlags(row) {
    let flags = row.className.includes(YES_HIGHLIGHT) ? MARKED : 0;
    let cell = row.firstElementChild;
    for (let c = 0; cell !== null && c < NOTES_COLUMN; c++) {
      cell = cell.nextElementSibling;
    }
    for (; cell !== null; cell = cell.nextElementSibling) {
      if (cell.textContent.trim() !== "") {
        flags |= HAS_NOTES;
        break;
      }
    }
    return flags;
  }

  function startIndex() {
    rowCount = hitsTable.rows.length - 1;
    index.rows = [];
    index.texts = [];
    index.flags = new Uint8Array(rowCount);
    index.next = rowCount > 0 ? hitsTable.rows[1] : null;
    index.complete = false;
    if (index.terms === null) {
      index.terms = termCounter(
          termButtons().map((b) => b.dataset.term.toLowerCase()));
    }
    index.termCounts = new Array(index.terms.size).fill(0);
    index.generation++;
  }

  // Reads up to `limit` more rows.
  function readSlice(limit) {
    const { rows, texts, flags, terms, termCounts } = index;
    let row = index.next;
    for (let n = 0; row !== null && n < limit; n++) {
      const k = rows.length;
      rows.push(row);
      texts.push(rowText(row));
      flags[k] = rowFlags(row);
      if (terms.size > 0) {
        const second = row.firstElementChild &&
                       row.firstElementChild.nextElementSibling;
        terms.count(second ? second.textContent.toLowerCase() : "",
                    termCounts);
      }
      row = stepRow(row, 1);
    }
    index.next = row;
    if (row === null && !index.complete) {
      index.complete = true;
      indexComplete();
    }
  }

  // Reads the rest of the rows in slices of a few milliseconds, one task
  // each, so that a key or a click waits for one slice at most.
  let slicing = false;

  function readInBackground() {
    if (slicing) return;
    slicing = true;
    const channel = new MessageChannel();
    channel.port1.onmessage = function () {
      if (index.complete) {
        slicing = false;
        return;
      }
      const end = performance.now() + SLICE_MS;
      do {
        readSlice(SLICE_STEP);
      } while (!index.complete && performance.now() < end);
      channel.port2.postMessage(0);
    };
    setTimeout(function () { channel.port2.postMessage(0); }, 0);
  }

  function ensureIndex() {
    if (!index.complete) readSlice(Infinity);
  }

  function indexComplete() {
    countTerms();
    let marked = 0;
    for (let k = 0; k < index.flags.length; k++) {
      if (index.flags[k] & MARKED) marked++;
    }
    setMarkedCount(marked);
  }

  // After rows were added or removed: they are listed and read again, in
  // the background unless a filter needs them now.  `marked` is the number
  // of marked rows now, when the caller knows it.
  function rowsChanged(marked) {
    startIndex();
    if (marked !== undefined) setMarkedCount(marked);
    applyFilter();
    readInBackground();
  }

  // Row k of the index for `row`, or -1.  Rows in view are looked up
  // first.
  function indexOfRow(row) {
    const k = windowIndex.get(row);
    if (k !== undefined) return k;
    return index.rows.indexOf(row);
  }

  // The text the filter searches: the cells' text, one line each, in
  // lower case.
  function rowText(row) {
    const parts = [];
    for (let c = row.firstElementChild; c !== null; c = c.nextElementSibling) {
      parts.push(c.textContent);
    }
    return parts.join("\n").toLowerCase();
  }

  function rowEdited(row) {
    const k = indexOfRow(row);
    // A row not read yet is read as it stands when its turn comes.
    if (k < 0 || k >= index.rows.length) return;
    index.texts[k] = rowText(row);
    index.flags[k] = rowFlags(row);
  }

  // ---- The terms in a hit line.
  //
  // termCounter(terms).count(text, counts) adds one to counts[t] for each
  // term t that `text` holds (both lower-cased).  A few terms are looked
  // for one at a time.  A long list (a keywords file of thousands of
  // names) goes into one automaton over the terms' UTF-16 code units,
  // which reads the text once, whatever the number of terms: its cost per
  // line grows with the line and the terms found in it, where one search
  // per term would cost the list's length on every line.

  const FEW_TERMS = 48;

  function termCounter(terms) {
    if (terms.length <= FEW_TERMS) {
      return {
        size: terms.length,
        count(text, counts) {
          for (let t = 0; t < terms.length; t++) {
            if (text.includes(terms[t])) counts[t]++;
          }
        },
      };
    }
    return termAutomaton(terms);
  }

  function termAutomaton(terms) {
    // The trie: node 0 is the root; the edge from node u on code unit c
    // is in an open-addressed table keyed by (u, c).
    let units = 0;
    for (const term of terms) units += term.length;
    // At most one node a code unit, and the root.
    const childOf = new Int32Array(units + 1).fill(-1);  // the first child
    const siblingOf = new Int32Array(units + 1).fill(-1);
    const unitOf = new Uint16Array(units + 1);  // on the edge into a node
    const termAt = new Int32Array(units + 1).fill(-1);  // first term ending
    const sameText = new Int32Array(terms.length).fill(-1);
    const everywhere = [];  // empty terms: every line holds them
    let nodes = 1;
    let slots = 1024;
    while (slots < 2 * (units + 1)) slots *= 2;
    const mask = slots - 1;
    const keyNode = new Int32Array(slots).fill(-1);
    const keyUnit = new Uint16Array(slots);
    const target = new Int32Array(slots);
    function slotOf(node, unit) {
      let i = (Math.imul(node, 0x9E3779B1) ^ Math.imul(unit, 0x85EBCA77)) &
              mask;
      while (keyNode[i] !== -1 &&
             (keyNode[i] !== node || keyUnit[i] !== unit)) {
        i = (i + 1) & mask;
      }
      return i;
    }
    function step(node, unit) {
      const i = slotOf(node, unit);
      return keyNode[i] === -1 ? -1 : target[i];
    }
    terms.forEach(function (term, t) {
      if (term.length === 0) {
        everywhere.push(t);
        return;
      }
      let node = 0;
      for (let k = 0; k < term.length; k++) {
        const unit = term.charCodeAt(k);
        const i = slotOf(node, unit);
        if (keyNode[i] === -1) {
          const child = nodes++;
          unitOf[child] = unit;
          keyNode[i] = node;
          keyUnit[i] = unit;
          target[i] = child;
          siblingOf[child] = childOf[node];
          childOf[node] = child;
        }
        node = target[i];
      }
      if (termAt[node] < 0) {
        termAt[node] = t;
      } else {
        let u = termAt[node];
        while (sameText[u] >= 0) u = sameText[u];
        sameText[u] = t;
      }
    });
    // Breadth first: each node's fallback (the longest proper suffix of
    // its text that is a node) and the nearest node along the fallbacks
    // at which a term ends (0: none).
    const fallback = new Int32Array(nodes);
    const found = new Int32Array(nodes);
    const queue = new Int32Array(nodes);
    let head = 0, tail = 0;
    for (let c = childOf[0]; c >= 0; c = siblingOf[c]) queue[tail++] = c;
    while (head < tail) {
      const u = queue[head++];
      for (let c = childOf[u]; c >= 0; c = siblingOf[c]) {
        const unit = unitOf[c];
        let f = fallback[u];
        let next = step(f, unit);
        while (next < 0 && f !== 0) {
          f = fallback[f];
          next = step(f, unit);
        }
        fallback[c] = next > 0 ? next : 0;
        const g = fallback[c];
        found[c] = termAt[g] >= 0 ? g : found[g];
        queue[tail++] = c;
      }
    }
    // The line each node was last counted on, so that a term that occurs
    // twice in a line counts once.
    const countedOn = new Int32Array(nodes);
    let line = 0;
    return {
      size: terms.length,
      count(text, counts) {
        line++;
        for (const t of everywhere) counts[t]++;
        let node = 0;
        for (let k = 0; k < text.length; k++) {
          const unit = text.charCodeAt(k);
          let next = step(node, unit);
          while (next < 0 && node !== 0) {
            node = fallback[node];
            next = step(node, unit);
          }
          node = next > 0 ? next : 0;
          // The terms that end here: this node's and its fallbacks'.  A
          // node counted on this line had its fallbacks counted with it.
          for (let m = termAt[node] >= 0 ? node : found[node];
               m > 0 && countedOn[m] !== line; m = found[m]) {
            countedOn[m] = line;
            for (let t = termAt[m]; t >= 0; t = sameText[t]) counts[t]++;
          }
        }
      },
    };
  }

  // ---- Counts.

  let markedCount = 0;

  function setMarkedCount(n) {
    markedCount = n;
    document.getElementById("markedCount").textContent = String(n);
  }

  function termButtons() {
    const summary = document.getElementById("termSummary");
    return summary === null ? []
        : Array.from(summary.querySelectorAll("button.term"));
  }

  // Each keyword with the number of hit lines (snippet cells) that hold
  // it, without regard to case; those in none are listed apart.
  function countTerms() {
    const summary = document.getElementById("termSummary");
    if (summary === null) return;
    const buttons = termButtons();
    const none = [];
    buttons.forEach(function (button, t) {
      const n = index.termCounts[t];
      button.dataset.count = String(n);
      button.textContent = button.dataset.term + " (" +
                           n.toLocaleString("en-US") + ")";
      button.hidden = n === 0;
      if (n === 0) none.push(button.dataset.term);
    });
    let rest = summary.querySelector(".no-hits");
    if (rest === null) {
      rest = document.createElement("span");
      rest.className = "no-hits";
      summary.appendChild(rest);
    }
    rest.textContent = buttons.length === 0 ? "none"
        : none.length > 0 ? "No hits: " + none.join(", ") : "";
  }

  function onTermClick(event) {
    const button = event.target.closest("button.term");
    if (button === null) return;
    document.getElementById("filterText").value = button.dataset.term;
    applyFilter();
  }

  // ---- The filter.

  function wanted(flags, choice) {
    switch (choice) {
      case "marked": return (flags & MARKED) !== 0;
      case "unmarked": return (flags & MARKED) === 0;
      case "notes": return (flags & HAS_NOTES) !== 0;
      default: return true;
    }
  }

  // The rows shown: those whose text holds the filter text, in any case,
  // and that the choice takes.  Edits do not filter again until the filter
  // changes, so a row does not vanish while it is being typed in.
  function applyFilter() {
    const query = document.getElementById("filterText").value.toLowerCase();
    const choice = document.getElementById("filterChoice").value;
    let order = null;
    if (query !== "" || choice !== "all") {
      ensureIndex();
      const { texts, flags } = index;
      const kept = new Int32Array(texts.length);
      let n = 0;
      for (let k = 0; k < texts.length; k++) {
        if ((query === "" || texts[k].includes(query)) &&
            wanted(flags[k], choice)) {
          kept[n++] = k;
        }
      }
      order = kept.subarray(0, n);
    }
    const shown = order === null ? rowCount : order.length;
    document.getElementById("shownCount").textContent =
      "Showing " + shown.toLocaleString("en-US") + " of " +
      rowCount.toLocaleString("en-US");
    setView(order);
  }

  // ---- The rows in view.
  //
  // A table that is not filtered, and short enough, is shown whole: its
  // bodies out of view are not laid out (the page's style), and the
  // browser scrolls it.  A filtered table, and one whose rows would make
  // it taller than the browser lays out (2^25 px; about 630,000 rows of
  // two lines), is shown through a window: only the rows in view and a
  // few around them are displayed, every other body and row is not, and
  // the space above and below them stands for the rows there, each
  // counted as `unit` pixels.  The page scrolls over that space as over
  // the rows; each scroll shows the rows at its place.  So a filter
  // touches a few dozen rows, however many it hides.

  const HEIGHT_BUDGET = 1 << 24;
  const ROW_HEIGHT = 53;
  const WINDOW_ROWS_ABOVE = 4;
  const WINDOWED = "windowed";
  const IN_WINDOW = "in-window";
  const WINDOW_BODY = "window-body";

  const view = {
    on: false,
    order: null,  // positions to index rows (Int32Array), or null: all
    count: 0,     // rows shown
    unit: ROW_HEIGHT,
    rows: [],     // the rows displayed, in order
    bodies: new Set(),
    at: 0,        // position of the first row displayed
  };
  const windowIndex = new Map();  // row displayed -> its index row

  // Row at position `p` of the rows shown, and its index row.
  function viewIndex(p) {
    return view.order === null ? p : view.order[p];
  }

  function rowAtIndex(k) {
    return k < index.rows.length ? index.rows[k] : hitsTable.rows[k + 1];
  }

  function setView(order) {
    const count = order === null ? rowCount : order.length;
    if (order === null && rowCount * ROW_HEIGHT <= HEIGHT_BUDGET) {
      leaveWindow();
      return;
    }
    view.order = order;
    view.count = count;
    view.unit = Math.min(ROW_HEIGHT, HEIGHT_BUDGET / Math.max(count, 1));
    if (!view.on) {
      view.on = true;
      hitsTable.classList.add(WINDOWED);
      document.documentElement.style.overflowAnchor = "none";
    }
    const top = rowsTop();
    if (scrollY > top) window.scrollTo(0, top);
    drawWindow();
  }

  function leaveWindow() {
    if (!view.on) return;
    view.on = false;
    showRows([], 0);
    hitsTable.classList.remove(WINDOWED);
    hitsTable.style.paddingBottom = "";
    document.documentElement.style.overflowAnchor = "";
  }

  // Displays `rows` (index rows k) from position `at`, and no others.
  function showRows(ks, at) {
    const rows = ks.map(rowAtIndex);
    const keep = new Set(rows);
    for (const row of view.rows) {
      if (!keep.has(row)) {
        row.classList.remove(IN_WINDOW);
        row.style.marginTop = "";
      }
    }
    windowIndex.clear();
    const bodies = new Set();
    rows.forEach(function (row, i) {
      row.classList.add(IN_WINDOW);
      windowIndex.set(row, ks[i]);
      bodies.add(row.parentElement);
    });
    for (const body of view.bodies) {
      if (!bodies.has(body)) body.classList.remove(WINDOW_BODY);
    }
    for (const body of bodies) body.classList.add(WINDOW_BODY);
    view.bodies = bodies;
    view.rows = rows;
    view.at = at;
  }

  // Document position where the data rows start: below the header row.
  function rowsTop() {
    const header = hitsTable.rows[0];
    return hitsTable.getBoundingClientRect().top + scrollY +
           (header ? header.offsetHeight : 0);
  }

  // Shows the rows at the current scroll position.  Position p of the
  // rows shown stands at p * unit below rowsTop; the row under the top of
  // the view is placed so that as much of it is above the view as the
  // scroll has gone into its unit.  At the end of the space, the last rows
  // end where it ends.
  function drawWindow() {
    if (!view.on) return;
    const unit = view.unit;
    const total = view.count * unit;
    const top = rowsTop();
    const sticky = stickyHeight();
    const room = Math.max(innerHeight - sticky, 100);
    const perView = Math.ceil(room / 30) + 2;
    const y = Math.max(0, scrollY + sticky - top);
    const atEnd = y + room >= total - 1;
    let first = Math.min(Math.floor(y / unit), Math.max(view.count - 1, 0));
    let from = Math.max(0, first - WINDOW_ROWS_ABOVE);
    let to = Math.min(view.count, first + perView);
    if (atEnd) {
      to = view.count;
      from = Math.max(0, to - perView - WINDOW_ROWS_ABOVE);
    }
    const ks = [];
    for (let p = from; p < to; p++) ks.push(viewIndex(p));
    // The page keeps its height while the rows are measured: were it
    // shorter for a moment, the browser would pull the scroll back.
    hitsTable.style.paddingBottom = total + "px";
    showRows(ks, from);
    const rows = view.rows;
    if (rows.length === 0) {
      hitsTable.style.paddingBottom = total + "px";
      return;
    }
    rows[0].style.marginTop = "0px";
    const heights = rows.map((row) => row.offsetHeight);
    const shownHeight = heights.reduce((a, b) => a + b, 0);
    let offset;
    if (atEnd) {
      offset = Math.max(0, total - shownHeight);
    } else {
      let above = 0;
      for (let p = from; p < first; p++) above += heights[p - from];
      const into = (y - first * unit) / unit;
      offset = Math.max(0, y - into * heights[first - from] - above);
    }
    rows[0].style.marginTop = offset + "px";
    hitsTable.style.paddingBottom =
      Math.max(0, total - offset - shownHeight) + "px";
  }

  let drawPending = false;

  function onScroll() {
    if (!view.on || drawPending) return;
    drawPending = true;
    requestAnimationFrame(function () {
      drawPending = false;
      drawWindow();
    });
  }

  // Scrolls so that position p of the rows shown is in view (and shown),
  // below the tools and the header row.
  function revealPosition(p, block) {
    const unit = view.unit;
    const room = Math.max(innerHeight - stickyHeight(), 100);
    let y = p * unit;
    if (block === "end") y = (p + 1) * unit - room;
    else if (block === "center") y = p * unit - room / 2;
    window.scrollTo(0, Math.max(0, rowsTop() - stickyHeight() + y));
    drawWindow();
  }

  // ---- Moving between rows and cells.

  // The row after or before `row` in the table, across bodies; never the
  // header.
  function stepRow(row, step) {
    let next = step > 0 ? row.nextElementSibling : row.previousElementSibling;
    if (next === null) {
      let body = row.parentElement;
      do {
        body = step > 0 ? body.nextElementSibling : body.previousElementSibling;
      } while (body !== null && (!(body instanceof HTMLTableSectionElement) ||
                                 body.rows.length === 0));
      if (body === null) return null;
      next = step > 0 ? body.rows[0] : body.rows[body.rows.length - 1];
    }
    return next === hitsTable.rows[0] ? null : next;
  }

  // The next (step 1) or previous (step -1) row shown, or null.
  function nextShownRow(row, step) {
    if (!view.on) return stepRow(row, step);
    const k = indexOfRow(row);
    let p = view.order === null ? k : binarySearch(view.order, k);
    if (p < 0) return null;
    p += step;
    return p >= 0 && p < view.count ? rowAtIndex(viewIndex(p)) : null;
  }

  function binarySearch(sorted, k) {
    let lo = 0, hi = sorted.length - 1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (sorted[mid] === k) return mid;
      if (sorted[mid] < k) lo = mid + 1; else hi = mid - 1;
    }
    return -1;
  }

  // Brings `row` into view below the tools and the header row: in a
  // window, by scrolling to its place; else by the browser, placed again
  // over the next frames while the bodies that came into view take their
  // real height.
  function showRow(row, block) {
    if (view.on) {
      const k = indexOfRow(row);
      const p = view.order === null ? k : binarySearch(view.order, k);
      if (p < 0) return;
      if (!rowInView(row)) revealPosition(p, block);
      if (!rowInView(row)) row.scrollIntoView({ block: "nearest" });
      return;
    }
    let tries = 0;
    let last = null;
    const place = function () {
      if (block !== "nearest" || !rowInView(row)) {
        row.scrollIntoView({ block });
      }
      const now = row.getBoundingClientRect().top;
      if (++tries < 10 && now !== last) {
        last = now;
        requestAnimationFrame(place);
      }
    };
    place();
  }

  function rowInView(row) {
    if (view.on && !windowIndex.has(row)) return false;
    const box = row.getBoundingClientRect();
    return box.height > 0 && box.top >= stickyHeight() - 1 &&
           box.bottom <= innerHeight + 1;
  }

  // Height of the tools and the header row at the top of the view.
  let stickyTop = 0;

  function stickyHeight() {
    return stickyTop;
  }

  // The tools and the header row stay in view: the header row sticks below
  // the tools, and whatever the browser brings into view stops below both
  // (the page's scroll padding).  Set on those two elements alone: a
  // property that every row inherits would have the browser style every
  // row again.
  function followStickyHeights(tools, header) {
    const observer = new ResizeObserver(function () {
      const toolsHeight = tools.getBoundingClientRect().height;
      const headerHeight = header ? header.getBoundingClientRect().height : 0;
      if (header) header.style.top = toolsHeight + "px";
      stickyTop = toolsHeight + headerHeight;
      document.documentElement.style.scrollPaddingTop = stickyTop + "px";
    });
    observer.observe(tools);
    if (header) observer.observe(header);
  }

  // Puts the caret at the end of `cell` and brings it into view.
  function editCell(cell) {
    showRow(cell.parentElement, "nearest");
    cell.focus({ preventScroll: true });
    const range = document.createRange();
    range.selectNodeContents(cell);
    range.collapse(false);
    const selection = getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
  }

  // Enter and Shift+Enter: the same column in the next or previous row
  // shown.  Tab and Shift+Tab: Produce to Client and Notes in turn, row
  // by row, past the snippet.
  function onTableKeyDown(event) {
    if (event.isComposing || event.altKey || event.ctrlKey || event.metaKey) {
      return;
    }
    const cell = editableCell(event.target);
    if (!cell || cell.tagName !== "TD") return;
    const row = cell.parentElement;
    const step = event.shiftKey ? -1 : 1;
    if (event.key === "Enter") {
      event.preventDefault();
      for (let r = nextShownRow(row, step); r !== null;
           r = nextShownRow(r, step)) {
        const target = r.cells[cell.cellIndex];
        if (target && target.isContentEditable) {
          editCell(target);
          return;
        }
      }
    } else if (event.key === "Tab") {
      const target = nextReviewCell(row, cell.cellIndex, step);
      if (target !== null) {
        event.preventDefault();
        editCell(target);
      } else if (step < 0) {
        event.preventDefault();
        document.getElementById("filterText").focus();
      }
    }
  }

  // The Produce to Client or Notes cell that Tab (step 1) or Shift+Tab
  // (step -1) goes to from column `column` of `row`.
  function nextReviewCell(row, column, step) {
    const stops = (r) => [PRODUCE_COLUMN, NOTES_COLUMN]
        .map((c) => r.cells[c])
        .filter((c) => c !== undefined && c.isContentEditable);
    const pick = (cells) => step > 0 ? cells[0] : cells[cells.length - 1];
    const here = stops(row).filter((c) =>
      step > 0 ? c.cellIndex > column : c.cellIndex < column);
    if (here.length > 0) return pick(here);
    for (let r = nextShownRow(row, step); r !== null;
         r = nextShownRow(r, step)) {
      const cells = stops(r);
      if (cells.length > 0) return pick(cells);
    }
    return null;
  }

  // End (outside a cell or a field) goes to the last row shown.
  function onDocumentKeyDown(event) {
    if (event.defaultPrevented || event.altKey || event.metaKey ||
        event.shiftKey || event.key !== "End") {
      return;
    }
    const active = document.activeElement;
    if (active && (active.isContentEditable ||
                   /^(INPUT|SELECT|TEXTAREA)$/.test(active.tagName))) {
      return;
    }
    const count = view.on ? view.count : rowCount;
    if (count === 0) return;
    event.preventDefault();
    if (view.on) {
      revealPosition(count - 1, "end");
    } else {
      showRow(hitsTable.rows[rowCount], "end");
    }
  }

  // ---- Saving and continuing a review.

  // Every row that has a mark or a note, whatever the mark, as a yes-rows
  // file named after the page.
  function saveReview() {
    const lines = [];
    for (let i = 1; i < hitsTable.rows.length; i++) {
      const row = hitsTable.rows[i];
      const fields = [];
      for (const cell of row.cells) fields.push(shownText(cell));
      if (fields.slice(PRODUCE_COLUMN).some((f) => f.trim() !== "")) {
        lines.push(fields.join("\t"));
      }
    }
    download(lines.join("\n"), reviewFileName());
    markSaved();
  }

  function reviewFileName() {
    const name = decodeURIComponent(location.pathname.split("/").pop());
    return (name || "report.html") + ".review.txt";
  }

  function download(text, name) {
    const blob = new Blob([text], { type: "text/plain" });
    const url = URL.createObjectURL(blob);
    const link = document.createElement("a");
    link.href = url;
    link.download = name;
    link.click();
    setTimeout(function () {
      URL.revokeObjectURL(url);
    }, 0);
  }

  // Merges a saved review or a yes-rows file into the rows on the page: a
  // line whose row number and hit line are those of a row sets that row's
  // mark and notes; any other line is added at the end, as a load adds
  // it.  No row is removed.  A CR before a line's LF is dropped.
  function continueReview(event) {
    const file = event.target.files[0];
    if (!file) return;
    const reader = new FileReader();
    reader.onload = function () {
      event.target.value = "";
      const result = mergeLines(reader.result);
      alert("Review continued from " + file.name + ": " + result.matched +
            " lines matched rows on the page, " + result.added +
            " added at the end.");
    };
    reader.readAsText(file, "UTF-8");
  }

  function mergeLines(text) {
    const rows = hitsTable.rows;
    let byKey = null;
    const keyOf = function (row) {
      const first = row.firstElementChild;
      const second = first && first.nextElementSibling;
      return second ? first.textContent + "\t" + second.textContent : null;
    };
    const find = function (number, hit) {
      const key = number + "\t" + hit;
      // Generated rows stand at their number.
      const n = Number(number);
      if (Number.isInteger(n) && n > 0 && n < rows.length &&
          keyOf(rows[n]) === key) {
        return rows[n];
      }
      if (byKey === null) {
        byKey = new Map();
        for (let i = rows.length - 1; i >= 1; i--) {
          const k = keyOf(rows[i]);
          if (k !== null) byKey.set(k, rows[i]);
        }
      }
      return byKey.get(key) || null;
    };
    let matched = 0;
    let marked = markedCount;
    const added = [];
    for (let line of text.split("\n")) {
      if (line.endsWith("\r")) line = line.slice(0, -1);
      if (line.trim() === "") continue;
      const fields = line.split("\t");
      const row = fields.length >= 2 ? find(fields[0], fields[1]) : null;
      if (row === null) {
        const newRow = rowOfFields(fields);
        if (newRow.className !== "") marked++;
        added.push(newRow);
        continue;
      }
      matched++;
      // The row gets exactly a mark and a notes cell after its first two.
      const values = [fields[2] || "", fields.slice(3).join(" ")];
      let cell = row.firstElementChild.nextElementSibling;
      for (const value of values) {
        let next = cell.nextElementSibling;
        if (next === null) next = row.appendChild(protoCell.cloneNode(false));
        if (next.textContent !== value) next.textContent = value;
        cell = next;
      }
      while (cell.nextElementSibling !== null) cell.nextElementSibling.remove();
      const was = row.className.includes(YES_HIGHLIGHT);
      const now = isYes(values[0]);
      if (was !== now) {
        row.classList.toggle(YES_HIGHLIGHT, now);
        marked += now ? 1 : -1;
      }
    }
    appendRows(hitsTable, added);
    document.getElementById("hitCount").textContent =
      String(hitsTable.rows.length - 1);
    rowsChanged(marked);
    return { matched, added: added.length };
  }

  // ---- Start.

  const hitsTable = document.getElementById("hitsTable");
  hitsTable.addEventListener("input", onTableInput);
  hitsTable.addEventListener("keydown", onTableKeyDown);
  hitsTable.addEventListener("beforeinput", onBeforeInput);
  hitsTable.addEventListener("paste", onPaste);
  hitsTable.addEventListener("drop", onDrop);
  document.addEventListener("keydown", onDocumentKeyDown);
  addEventListener("scroll", onScroll, { passive: true });
  addEventListener("resize", onScroll);
  fitProduceHeaderInWideWindows(hitsTable);
  followHeaderWidths(hitsTable);

  // The tools bar holds the page's buttons and file input with the filter,
  // and stays in view with the header row.
  const tools = document.getElementById("reviewTools");
  if (tools !== null) {
    const first = tools.firstChild;
    for (const element of [
      document.querySelector("button[onclick='exportYesRows()']"),
      document.querySelector("button[onclick='clearTable()']"),
      document.getElementById("importFile"),
    ]) {
      if (element !== null) tools.insertBefore(element, first);
    }
    followStickyHeights(tools, hitsTable.rows[0]);
    document.getElementById("filterText")
        .addEventListener("input", applyFilter);
    document.getElementById("filterChoice")
        .addEventListener("change", applyFilter);
  }
  const terms = document.getElementById("termSummary");
  if (terms !== null) terms.addEventListener("click", onTermClick);
  startIndex();
  applyFilter();
  readInBackground();

  // The entry points called by the page's buttons and file inputs.
  window.exportYesRows = exportYesRows;
  window.clearTable = clearTable;
  window.importFromTxt = importFromTxt;
  window.saveReview = saveReview;
  window.continueReview = continueReview;
})();

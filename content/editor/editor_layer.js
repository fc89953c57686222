// The editing layer: runs in its own script world over the edited document.
// It keeps the document editable, pushes the command states to the program
// on every change and carries out the table structure commands.
(function () {
  if (window.__kedit) return;
  var K = window.__kedit = {};
  var bridge = null, dirty = false, pending = false;

  var TOGGLES = ['bold', 'italic', 'underline', 'insertOrderedList', 'insertUnorderedList'];
  var PLAIN = ['indent', 'outdent', 'insertImage', 'createLink', 'unlink', 'undo', 'redo', 'cut', 'copy', 'paste',
               'delete', 'selectAll', 'foreColor', 'backColor', 'fontName', 'fontSize', 'insertHorizontalRule',
               'insertHTML', 'justifyLeft', 'justifyCenter', 'justifyRight', 'justifyFull'];

  function q(f, cmd) { try { return document[f](cmd); } catch (e) { return false; } }

  function sel() { return document.getSelection(); }
  function anchorElement() {
    var s = sel();
    if (!s || s.rangeCount === 0) return null;
    var n = s.getRangeAt(0).commonAncestorContainer;
    return n && n.nodeType === 1 ? n : (n ? n.parentElement : null);
  }
  function closest(tag) {
    var e = anchorElement();
    while (e && e !== document.body) { if (e.tagName === tag) return e; e = e.parentElement; }
    return null;
  }
  function cellOf(node) {
    var e = node && node.nodeType === 1 ? node : (node ? node.parentElement : null);
    while (e && e !== document.body) { if (e.tagName === 'TD' || e.tagName === 'TH') return e; e = e.parentElement; }
    return null;
  }
  K.selectedImage = function () {
    var s = sel();
    if (!s || s.rangeCount === 0) return null;
    var r = s.getRangeAt(0);
    if (r.startContainer === r.endContainer && r.endOffset - r.startOffset === 1) {
      var n = r.startContainer.childNodes[r.startOffset];
      if (n && n.tagName === 'IMG') return n;
    }
    return null;
  };

  // Until the user first puts the caret in the document it has no selection,
  // and the engine calls every command off. The document is editable all the
  // same: the commands that need no selected text are ready (a command given
  // then starts at the top of the document, where the caret would be).
  var NEED_TEXT = ['cut', 'copy', 'delete', 'unlink', 'createLink', 'undo', 'redo'];
  function noCaret() { var s = sel(); return !s || s.rangeCount === 0; }
  function enabled(c) {
    if (noCaret() && NEED_TEXT.indexOf(c) < 0) return document.designMode === 'on' && !!document.body;
    return q('queryCommandEnabled', c);
  }
  function state() {
    var st = { dirty: dirty, cmds: {} };
    TOGGLES.forEach(function (c) { st.cmds[c] = [enabled(c), q('queryCommandState', c)]; });
    PLAIN.forEach(function (c) { st.cmds[c] = [enabled(c), false]; });
    st.fontName = String(q('queryCommandValue', 'fontName') || '').replace(/^["']|["']$/g, '');
    st.fontSize = parseInt(q('queryCommandValue', 'fontSize'), 10) || 0;
    st.just = q('queryCommandState', 'justifyLeft') ? 1 : q('queryCommandState', 'justifyCenter') ? 2 :
              q('queryCommandState', 'justifyRight') ? 3 : q('queryCommandState', 'justifyFull') ? 4 : 0;
    var s = sel();
    st.selLen = s ? String(s).length : 0;
    st.image = !!K.selectedImage();
    var a = closest('A');
    st.inLink = !!a;
    st.linkHref = a ? (a.getAttribute('href') || '') : '';
    st.linkTarget = a ? (a.getAttribute('target') || '') : '';
    st.inTable = !!closest('TABLE');
    st.inCell = !!(closest('TD') || closest('TH'));
    st.title = document.title;
    st.canSplit = K.canSplit();
    return st;
  }
  function push() {
    if (pending) return;
    pending = true;
    Promise.resolve().then(function () { pending = false; if (bridge) bridge.update(state()); });
  }
  K.push = push;
  K.setDirty = function (d) { dirty = d; push(); };
  K.isDirty = function () { return dirty; };

  K.html = function () {
    var d = document.doctype;
    var head = d ? '<!DOCTYPE ' + d.name + (d.publicId ? ' PUBLIC "' + d.publicId + '"' : '') +
               (d.systemId ? ' "' + d.systemId + '"' : '') + '>\n' : '';
    var root = document.documentElement.cloneNode(true);
    var own = root.querySelector('#__kedit_style');
    if (own) own.remove();
    return head + root.outerHTML;
  };
  K.exec = function (cmd, value) {
    if (noCaret() && NEED_TEXT.indexOf(cmd) < 0) K.caretToStart();
    if (!q('queryCommandEnabled', cmd)) return false;
    var ok = document.execCommand(cmd, false, value === undefined ? null : value);
    if (ok) { dirty = true; }
    push();
    return ok;
  };
  K.insertHtml = function (html) {
    document.body.focus();
    var ok = document.execCommand('insertHTML', false, html);
    if (ok) dirty = true;
    push();
    return ok;
  };
  K.caretToStart = function () {
    var r = document.createRange();
    r.setStart(document.body, 0);
    r.collapse(true);
    sel().removeAllRanges();
    sel().addRange(r);
  };

  // ---- Tables: a grid of the cells with their spans ----
  function grid(table) {
    var g = [], rows = table.rows;
    for (var r = 0; r < rows.length; r++) {
      g[r] = g[r] || [];
      var c = 0;
      for (var i = 0; i < rows[r].cells.length; i++) {
        var cell = rows[r].cells[i];
        while (g[r][c]) c++;
        for (var dr = 0; dr < Math.max(1, cell.rowSpan); dr++)
          for (var dc = 0; dc < Math.max(1, cell.colSpan); dc++) {
            g[r + dr] = g[r + dr] || [];
            g[r + dr][c + dc] = cell;
          }
        cell.__r = r; cell.__c = c;
        c += Math.max(1, cell.colSpan);
      }
    }
    return g;
  }
  function columns(g) { var n = 0; g.forEach(function (row) { n = Math.max(n, row.length); }); return n; }
  function newCell() { var td = document.createElement('td'); td.innerHTML = '&nbsp;'; return td; }
  // The first cell of a row that starts at a column beyond `col`, or null.
  function cellAfter(tr, col) {
    for (var i = 0; i < tr.cells.length; i++) if (tr.cells[i].__c > col) return tr.cells[i];
    return null;
  }
  // Runs `change` on a copy of the current table and puts the copy in its
  // place as one editing step, so that undo restores the table.
  function withTable(change) {
    var cell = cellOf(sel().rangeCount ? sel().getRangeAt(0).startContainer : null);
    var endCell = cellOf(sel().rangeCount ? sel().getRangeAt(0).endContainer : null);
    var table = cell ? cell.closest('table') : closest('TABLE');
    if (!table) return false;
    var copy = table.cloneNode(true);
    var path = function (c) { return c ? [c.parentElement.rowIndex, c.cellIndex] : null; };
    var pick = function (p) { return p ? copy.rows[p[0]].cells[p[1]] : null; };
    var g = grid(copy);
    var target = change(copy, g, pick(path(cell)), pick(path(endCell && endCell.closest('table') === table ? endCell : null)));
    if (target === false) return false;
    (target || copy).setAttribute('data-kcaret', '1');
    Array.prototype.forEach.call(copy.querySelectorAll('td,th'), function (c) { delete c.__r; delete c.__c; });
    var r = document.createRange();
    r.selectNode(table);
    sel().removeAllRanges();
    sel().addRange(r);
    var ok = document.execCommand('insertHTML', false, copy.outerHTML);
    var mark = document.querySelector('[data-kcaret]');
    if (mark) {
      mark.removeAttribute('data-kcaret');
      if (mark.tagName !== 'TABLE') {
        var cr = document.createRange();
        cr.selectNodeContents(mark);
        cr.collapse(true);
        sel().removeAllRanges();
        sel().addRange(cr);
      }
    }
    if (ok) dirty = true;
    push();
    return ok;
  }

  K.insertRow = function () {
    return withTable(function (t, g, cell) {
      if (!cell) return false;
      var r = cell.__r + Math.max(1, cell.rowSpan) - 1, tr = t.rows[r];
      var row = document.createElement('tr'), n = columns(g), first = null;
      for (var c = 0; c < n; c++) {
        var above = g[r][c];
        if (above && above.__r + above.rowSpan - 1 > r) { if (above.__c === c) above.rowSpan++; c += above.colSpan - 1; continue; }
        var td = newCell(); row.appendChild(td); if (!first) first = td;
      }
      tr.parentNode.insertBefore(row, tr.nextSibling);
      return first || cell;
    });
  };
  K.insertCol = function () {
    return withTable(function (t, g, cell) {
      if (!cell) return false;
      var col = cell.__c + Math.max(1, cell.colSpan) - 1, seen = [], target = null;
      for (var r = 0; r < g.length; r++) {
        var c = g[r][col];
        if (!c || seen.indexOf(c) >= 0) continue;
        seen.push(c);
        if (c.__c + c.colSpan - 1 > col) { c.colSpan++; continue; }
        var td = newCell();
        if (c.rowSpan > 1) td.rowSpan = c.rowSpan;
        c.parentNode.insertBefore(td, c.nextSibling);
        if (c === cell) target = td;
      }
      // Rows whose cells stop before this column get a cell at their end.
      for (var r2 = 0; r2 < g.length; r2++) if (!g[r2][col] && t.rows[r2]) t.rows[r2].appendChild(newCell());
      return target || cell;
    });
  };
  K.insertCell = function () {
    return withTable(function (t, g, cell) {
      if (!cell) return false;
      var td = newCell();
      cell.parentNode.insertBefore(td, cell.nextSibling);
      return td;
    });
  };
  K.deleteRow = function () {
    return withTable(function (t, g, cell) {
      if (!cell) return false;
      var r = cell.__r, tr = t.rows[r], n = columns(g), seen = [];
      if (t.rows.length === 1) { t.parentNode && t.remove(); return t; }
      for (var c = 0; c < n; c++) {
        var x = g[r][c];
        if (!x || seen.indexOf(x) >= 0) continue;
        seen.push(x);
        if (x.rowSpan > 1) {
          if (x.__r < r) x.rowSpan--;
          else {  // starts here and goes on below: move it down one row
            var next = t.rows[r + 1];
            x.rowSpan--;
            next.insertBefore(x, cellAfter(next, x.__c));
          }
        }
      }
      var nextRow = t.rows[r + 1] || t.rows[r - 1];
      tr.remove();
      return nextRow && nextRow.cells[0] ? nextRow.cells[0] : t;
    });
  };
  K.deleteCol = function () {
    return withTable(function (t, g, cell) {
      if (!cell) return false;
      var col = cell.__c, seen = [];
      for (var r = 0; r < g.length; r++) {
        var x = g[r][col];
        if (!x || seen.indexOf(x) >= 0) continue;
        seen.push(x);
        if (x.colSpan > 1) x.colSpan--; else x.remove();
      }
      var left = t.rows[cell.__r] && t.rows[cell.__r].cells[0];
      return left || t;
    });
  };
  K.deleteCell = function () {
    return withTable(function (t, g, cell) {
      if (!cell) return false;
      var tr = cell.parentNode, other = cell.previousElementSibling || cell.nextElementSibling;
      cell.remove();
      if (!tr.cells.length) tr.remove();
      return other || t;
    });
  };
  K.mergeCells = function () {
    return withTable(function (t, g, cell, end) {
      if (!cell) return false;
      if (!end || end === cell) end = g[cell.__r][cell.__c + cell.colSpan];
      if (!end) return false;
      var r0 = Math.min(cell.__r, end.__r), c0 = Math.min(cell.__c, end.__c);
      var r1 = Math.max(cell.__r + cell.rowSpan, end.__r + end.rowSpan) - 1;
      var c1 = Math.max(cell.__c + cell.colSpan, end.__c + end.colSpan) - 1;
      var inside = [];
      for (var r = r0; r <= r1; r++) for (var c = c0; c <= c1; c++) {
        var x = g[r] && g[r][c];
        if (!x) return false;
        // A cell that reaches outside the rectangle cannot be merged.
        if (x.__r < r0 || x.__c < c0 || x.__r + x.rowSpan - 1 > r1 || x.__c + x.colSpan - 1 > c1) return false;
        if (inside.indexOf(x) < 0) inside.push(x);
      }
      var first = g[r0][c0];
      inside.forEach(function (x) {
        if (x === first) return;
        var text = x.innerHTML.replace(/&nbsp;|\s/g, '');
        if (text) first.innerHTML = first.innerHTML.replace(/^&nbsp;$/, '') + ' ' + x.innerHTML;
        x.remove();
      });
      first.colSpan = c1 - c0 + 1;
      first.rowSpan = r1 - r0 + 1;
      for (var rr = t.rows.length - 1; rr >= 0; rr--) if (!t.rows[rr].cells.length) t.rows[rr].remove();
      return first;
    });
  };
  K.splitCell = function () {
    return withTable(function (t, g, cell) {
      if (!cell || (cell.colSpan <= 1 && cell.rowSpan <= 1)) return false;
      if (cell.colSpan > 1) {
        cell.colSpan--;
        var td = newCell();
        if (cell.rowSpan > 1) td.rowSpan = cell.rowSpan;
        cell.parentNode.insertBefore(td, cell.nextSibling);
      } else {
        cell.rowSpan--;
        var tr = t.rows[cell.__r + cell.rowSpan];
        tr.insertBefore(newCell(), cellAfter(tr, cell.__c));
      }
      return cell;
    });
  };
  K.canSplit = function () { var c = cellOf(anchorElement()); return !!c && (c.colSpan > 1 || c.rowSpan > 1); };

  K.tableInfo = function () {
    var t = closest('TABLE');
    if (!t) return null;
    var g = grid(t), c = cellOf(anchorElement());
    var info = { rows: t.rows.length, cols: columns(g), html: t.cloneNode(false).outerHTML };
    if (c) info.cell = c.cloneNode(false).outerHTML;
    return info;
  };
  // Puts new attribute texts on the current table (and cell), and row and
  // column counts, as one editing step.
  K.applyTable = function (rows, cols, tableAttrs, cellAttrs) {
    return withTable(function (t, g, cell) {
      var tmp = document.createElement('div');
      tmp.innerHTML = '<table ' + tableAttrs + '></table>';
      var src = tmp.firstChild;
      Array.prototype.slice.call(t.attributes).forEach(function (a) { t.removeAttribute(a.name); });
      Array.prototype.forEach.call(src.attributes, function (a) { t.setAttribute(a.name, a.value); });
      if (cell && cellAttrs !== null) {
        tmp.innerHTML = '<table><tr><td ' + cellAttrs + '></td></tr></table>';
        var sc = tmp.querySelector('td');
        ['bgcolor', 'bordercolor', 'nowrap', 'align', 'valign', 'background', 'width', 'height'].forEach(function (n) { cell.removeAttribute(n); });
        Array.prototype.forEach.call(sc.attributes, function (a) { cell.setAttribute(a.name, a.value); });
      }
      var body = t.tBodies[0] || t;
      while (rows > 0 && t.rows.length < rows) {
        var tr = document.createElement('tr');
        for (var i = 0; i < columns(g); i++) tr.appendChild(newCell());
        body.appendChild(tr);
      }
      while (rows > 0 && t.rows.length > rows) t.rows[t.rows.length - 1].remove();
      g = grid(t);
      for (var r = 0; r < t.rows.length && cols > 0; r++) {
        var w = 0;
        for (var k = 0; k < t.rows[r].cells.length; k++) w += Math.max(1, t.rows[r].cells[k].colSpan);
        while (w < cols) { t.rows[r].appendChild(newCell()); w++; }
        while (w > cols && t.rows[r].cells.length) {
          var last = t.rows[r].cells[t.rows[r].cells.length - 1];
          if (last.colSpan > 1) last.colSpan--; else last.remove();
          w--;
        }
      }
      return cell && cell.isConnected !== false ? cell : t;
    });
  };

  K.setImageAttrs = function (src, alt, border, vspace, hspace, align, sizeMarkup) {
    var img = K.selectedImage();
    if (!img) return false;
    var copy = img.cloneNode(false);
    if (src !== null) copy.setAttribute('src', src);
    copy.setAttribute('alt', alt);
    if (border !== '') copy.setAttribute('border', border); else copy.removeAttribute('border');
    copy.setAttribute('vspace', vspace);
    copy.setAttribute('hspace', hspace);
    if (align) copy.setAttribute('align', align); else copy.removeAttribute('align');
    copy.removeAttribute('width');
    copy.removeAttribute('height');
    var html = copy.outerHTML;
    if (sizeMarkup) { var sp = html.indexOf(' '); html = html.slice(0, sp + 1) + sizeMarkup + html.slice(sp + 1); }
    return K.replaceImage(html);
  };
  K.replaceImage = function (html) {
    var img = K.selectedImage();
    if (!img) return false;
    var r = document.createRange();
    r.selectNode(img);
    sel().removeAllRanges();
    sel().addRange(r);
    var ok = document.execCommand('insertHTML', false, html);
    if (ok) dirty = true;
    push();
    return ok;
  };
  K.imageInfo = function () {
    var img = K.selectedImage();
    return img ? { outer: img.outerHTML, src: img.getAttribute('src') || '', alt: img.getAttribute('alt') || '',
                   border: img.getAttribute('border') || '', vspace: img.getAttribute('vspace') || '0',
                   hspace: img.getAttribute('hspace') || '0', align: img.getAttribute('align') || '' } : null;
  };
  K.links = function () {
    return Array.prototype.map.call(document.querySelectorAll('a[href]'), function (a) { return a.getAttribute('href'); });
  };
  K.setLink = function (href, target) {
    var a = closest('A');
    if (a) {
      var r = document.createRange();
      r.selectNodeContents(a);
      sel().removeAllRanges();
      sel().addRange(r);
    }
    var ok = document.execCommand('createLink', false, href);
    var b = closest('A');
    if (b && target) b.setAttribute('target', target);
    if (ok) dirty = true;
    push();
    return ok;
  };
  K.page = function () {
    var b = document.body;
    return { text: b.getAttribute('text') || '', link: b.getAttribute('link') || '', vlink: b.getAttribute('vlink') || '',
             alink: b.getAttribute('alink') || '', bgcolor: b.getAttribute('bgcolor') || '',
             background: b.getAttribute('background') || '', title: document.title,
             top: b.getAttribute('topmargin') || '', bottom: b.getAttribute('bottommargin') || '',
             left: b.getAttribute('leftmargin') || '', right: b.getAttribute('rightmargin') || '' };
  };
  K.setPage = function (p) {
    var b = document.body;
    ['text', 'link', 'vlink', 'alink', 'bgcolor', 'background'].forEach(function (n) {
      if (p[n]) b.setAttribute(n, p[n]); else b.removeAttribute(n);
    });
    ['top', 'bottom', 'left', 'right'].forEach(function (n) {
      if (p[n] === '' || p[n] === null || p[n] === undefined) b.removeAttribute(n + 'margin');
      else b.setAttribute(n + 'margin', String(p[n] | 0));
    });
    document.title = p.title;
    dirty = true;
    push();
  };
  K.bgsounds = function () { return document.getElementsByTagName('bgsound').length; };
  K.removeFirst = function (tag) {
    var e = document.getElementsByTagName(tag)[0];
    if (!e) return false;
    e.remove(); dirty = true; push(); return true;
  };
  K.hrefAt = function (x, y) {
    var e = document.elementFromPoint(x, y);
    while (e && e !== document.body) {
      if (e.tagName === 'A' && e.getAttribute('href')) return e.getAttribute('href');
      e = e.parentElement;
    }
    return '';
  };

  function start() {
    document.designMode = 'on';
    ['input', 'keyup', 'mouseup'].forEach(function (ev) {
      document.addEventListener(ev, function (e) { if (ev === 'input') dirty = true; push(); }, true);
    });
    document.addEventListener('selectionchange', push);
    // A click on a picture selects it as a whole.
    document.addEventListener('click', function (e) {
      if (e.target && e.target.tagName === 'IMG') {
        var r = document.createRange();
        r.selectNode(e.target);
        sel().removeAllRanges();
        sel().addRange(r);
        push();
      }
    }, true);
    document.addEventListener('dblclick', function (e) {
      if (bridge) bridge.doubleClicked(e.target && e.target.tagName === 'IMG' ? 'IMG' : (closest('TABLE') ? 'TABLE' : ''));
    }, true);
    new QWebChannel(qt.webChannelTransport, function (ch) {
      bridge = ch.objects.keditBridge;
      bridge.ready();
      push();
    });
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start); else start();
})();

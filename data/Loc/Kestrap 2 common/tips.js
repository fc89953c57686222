// Tool tips of the program's pages: while the mouse is over an element that
// carries a data-tip attribute, the program shows that text in its own tool
// tip window (WbToolTipInit), and hides it when the mouse leaves (WbToolTipClose).
(function () {
  function call(name, text) {
    var f = window.external && window.external[name];
    if (typeof f === 'function') f(text);
  }
  var shown = null;
  function tipOf(node) {
    var e = node && node.nodeType === 1 ? node : node && node.parentElement;
    return e && e.closest ? e.closest('[data-tip]') : null;
  }
  function show(t) {
    if (t === shown) return;
    if (shown) call('WbToolTipClose', shown.getAttribute('data-tip'));
    shown = t;
    if (t) call('WbToolTipInit', t.getAttribute('data-tip'));
  }
  document.addEventListener('mouseover', function (e) { show(tipOf(e.target)); });
  document.addEventListener('mouseout', function (e) { if (!e.relatedTarget) show(null); });
  document.addEventListener('mousedown', function () { show(null); }, true);
})();

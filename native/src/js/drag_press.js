// Runs in the isolated "zorvia" world of the top frame only. A press of the main button on an
// element marked with data-zorvia-drag-region asks the window to move. Only a real press counts:
// events a page makes up are not trusted, and the window also checks that the button is still
// held, so a page can never move the window on its own.
(() => {
  const handler = window.webkit.messageHandlers.zorviaDrag;
  window.addEventListener(
    'mousedown',
    (event) => {
      if (!event.isTrusted || event.button !== 0 || event.detail !== 1) return;
      const target = event.target;
      if (!(target instanceof Element) || target.closest('[data-zorvia-drag-region]') === null) return;
      handler.postMessage(null);
    },
    true,
  );
})();

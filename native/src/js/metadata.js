// Labels of the window and the web view that this page runs in.
(() => {
  Object.defineProperty(window.__ZORVIA_INTERNALS__, 'metadata', {
    value: Object.freeze({
      currentWindow: Object.freeze({ label: __ZORVIA_WINDOW_LABEL__ }),
      currentWebview: Object.freeze({
        windowLabel: __ZORVIA_WINDOW_LABEL__,
        label: __ZORVIA_WEBVIEW_LABEL__,
      }),
    }),
    writable: false,
    configurable: false,
  });
})();

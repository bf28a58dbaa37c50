// The path separators of this system, read synchronously by the page API; they never change.
(() => {
  window.__ZORVIA_INTERNALS__.plugins.path = Object.freeze({ sep: '/', delimiter: ':' });
})();

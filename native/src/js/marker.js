// Tells pages they run inside the desktop program, and prepares the internal object that the
// other injected scripts fill in.
(() => {
  Object.defineProperty(window, 'isZorviaDesktop', {
    value: true,
    writable: false,
    configurable: false,
    enumerable: true,
  });
  if (!window.__ZORVIA_INTERNALS__) {
    Object.defineProperty(window, '__ZORVIA_INTERNALS__', {
      value: { plugins: {} },
      writable: false,
      configurable: false,
    });
  }
})();

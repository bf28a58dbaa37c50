// The global page API: window.zorvia with the core object; each service's script then adds its
// own sub-object.
(() => {
  const { invoke, transformCallback, convertFileSrc, Channel } = window.__ZORVIA_INTERNALS__;
  Object.defineProperty(window, 'zorvia', {
    value: { core: Object.freeze({ invoke, transformCallback, convertFileSrc, Channel }) },
    writable: false,
    configurable: false,
    enumerable: true,
  });
})();

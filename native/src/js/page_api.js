// The global page API: window.zorvia with the core and event objects; each service's script
// then adds its own sub-object.
(() => {
  const { invoke, transformCallback, unregisterCallback, convertFileSrc, Channel } =
    window.__ZORVIA_INTERNALS__;

  const toTarget = (target) => {
    if (target === undefined) return { kind: 'Any' };
    if (typeof target === 'string') return { kind: 'AnyLabel', label: target };
    return target;
  };

  // Resolves to a function that stops listening.
  const listen = async (event, handler, options = {}) => {
    const callback = transformCallback(handler);
    const eventId = await invoke('plugin:event|listen', {
      event,
      target: toTarget(options.target),
      handler: callback,
    });
    return async () => {
      unregisterCallback(callback);
      await invoke('plugin:event|unlisten', { event, eventId });
    };
  };

  const once = async (event, handler, options = {}) => {
    let stop = null;
    stop = await listen(
      event,
      (payload) => {
        if (stop) stop();
        handler(payload);
      },
      options,
    );
    return stop;
  };

  const emit = (event, payload) => invoke('plugin:event|emit', { event, payload });
  const emitTo = (target, event, payload) =>
    invoke('plugin:event|emit_to', { target: toTarget(target), event, payload });

  Object.defineProperty(window, 'zorvia', {
    value: {
      core: Object.freeze({ invoke, transformCallback, convertFileSrc, Channel }),
      event: Object.freeze({ listen, once, emit, emitTo }),
    },
    writable: false,
    configurable: false,
    enumerable: true,
  });
})();

// The event group's page side: removing a listener by event name and id.
(() => {
  const internals = window.__ZORVIA_INTERNALS__;
  internals.plugins.event = Object.freeze({
    unregisterListener: (event, eventId) =>
      internals.invoke('plugin:event|unlisten', { event, eventId }),
  });
})();

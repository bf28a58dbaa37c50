// Runs inside a cross-origin frame of a school page and reports what of the bridge it reaches.
const reach = () => {
  try {
    window.parent.dispatchEvent(new CustomEvent('zorvia:invoke', {
      detail: JSON.stringify({ id: 1, cmd: 'greet', args: { name: 'frame' } }),
    }));
    return 'dispatched';
  } catch (error) {
    return `blocked: ${error.name}`;
  }
};

fetch('/__report', {
  method: 'POST',
  headers: { 'Content-Type': 'text/plain' },
  body: JSON.stringify({
    name: 'frame',
    href: location.href,
    zorvia: typeof window.zorvia,
    internals: typeof window.__ZORVIA_INTERNALS__,
    marker: typeof window.isZorviaDesktop,
    handler: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zorvia),
    parent: reach(),
  }),
});

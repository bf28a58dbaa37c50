// Links meant for a new window (target _blank, or a Control- or Shift-click) open in the
// user's default application instead of this window.
(() => {
  const { invoke } = window.__ZORVIA_INTERNALS__;
  const intercepted = new Set(['http:', 'https:', 'mailto:', 'tel:']);

  window.addEventListener('click', (event) => {
    if (event.defaultPrevented) return;
    if (event.button !== 0) return;
    if (event.metaKey || event.altKey) return;
    const link = event.composedPath().find((node) => node.nodeName && node.nodeName.toUpperCase() === 'A');
    if (!link || !link.href) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(link.href);
    } catch {
      return;
    }
    if (!intercepted.has(url.protocol)) return;
    event.preventDefault();
    invoke('plugin:opener|open_url', { url: url.href }).catch(() => {});
  });
})();

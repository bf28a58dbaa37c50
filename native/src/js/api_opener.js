// window.zorvia.opener: hands URLs and files to the user's own applications.
(() => {
  if (!window.zorvia || !window.zorvia.core) return;
  const { invoke } = window.zorvia.core;
  Object.defineProperty(window.zorvia, 'opener', {
    value: Object.freeze({
      openUrl: (url, openWith) =>
        invoke('plugin:opener|open_url', openWith === undefined ? { url } : { url, with: openWith }),
      revealItemInDir: (path) => invoke('plugin:opener|reveal_item_in_dir', { path }),
    }),
    enumerable: true,
  });
})();

// Elements marked with data-zorvia-drag-region: a double click toggles maximisation when the
// pointer did not move between press and release. A press that moves the window is the shell's
// own, taken in its isolated world.
(() => {
  const { invoke } = window.__ZORVIA_INTERNALS__;
  const inDragRegion = (event) =>
    event.target instanceof Element && event.target.closest('[data-zorvia-drag-region]') !== null;
  let pressedAt = null;

  window.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || !inDragRegion(event)) return;
    pressedAt = { x: event.clientX, y: event.clientY };
  });
  window.addEventListener('mouseup', (event) => {
    const still = pressedAt && pressedAt.x === event.clientX && pressedAt.y === event.clientY;
    if (event.detail === 2 && still && inDragRegion(event)) {
      invoke('plugin:window|internal_toggle_maximize', {}).catch(() => {});
    }
    pressedAt = null;
  });
})();

// Runs the path group's page script in a fresh script context, as the web view does at document
// start, after the marker script that prepares the internal object.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import vm from 'node:vm';

const scriptPath = process.env.ZORVIA_PATH_CONSTANTS_JS;
const markerPath = join(dirname(scriptPath), 'marker.js');

function pageWithMarker() {
  const context = vm.createContext({});
  vm.runInContext('var window = globalThis;', context);
  vm.runInContext(readFileSync(markerPath, 'utf8'), context);
  return context;
}

test('publishes the separators of this system', () => {
  const page = pageWithMarker();
  vm.runInContext(readFileSync(scriptPath, 'utf8'), page);
  const path = vm.runInContext('window.__ZORVIA_INTERNALS__.plugins.path', page);
  assert.equal(path.sep, '/');
  assert.equal(path.delimiter, ':');
  assert.deepEqual(Object.keys(path).sort(), ['delimiter', 'sep']);
});

test('the constants cannot be changed by page scripts', () => {
  const page = pageWithMarker();
  vm.runInContext(readFileSync(scriptPath, 'utf8'), page);
  const path = vm.runInContext('window.__ZORVIA_INTERNALS__.plugins.path', page);
  assert.ok(Object.isFrozen(path));
  assert.throws(() =>
    vm.runInContext("'use strict'; window.__ZORVIA_INTERNALS__.plugins.path.sep = '\\\\';", page),
  );
  assert.equal(path.sep, '/');
});

test('other plugins on the internal object are kept', () => {
  const page = pageWithMarker();
  vm.runInContext("window.__ZORVIA_INTERNALS__.plugins.store = { marker: 1 };", page);
  vm.runInContext(readFileSync(scriptPath, 'utf8'), page);
  assert.equal(vm.runInContext('window.__ZORVIA_INTERNALS__.plugins.store.marker', page), 1);
  assert.equal(vm.runInContext('window.isZorviaDesktop', page), true);
});

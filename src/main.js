// Launcher: asks once which school to open, remembers it, and sends the window there.

const PLATFORM_DOMAIN = "__ZORVIA_PLATFORM_DOMAIN__";
const SETTINGS_PATH = "settings.json";
const SCHOOL_KEY_SETTING = "school_key";
const PLATFORM_KEY = "platform";
const PLATFORM_KEYS = new Set([PLATFORM_KEY, "meta"]);
const FALLBACK_DELAY_MS = 2000;

const INVALID_KEY_MESSAGE =
  "That is not a valid school subdomain. Use only letters, digits and hyphens, " +
  "with single dots between parts of at most 63 characters each.";

// ---------------------------------------------------------------------------
// School key and target

const DNS_LABELS = /^[A-Za-z0-9-]{1,63}(?:\.[A-Za-z0-9-]{1,63})*$/;

// Only DNS labels: a key can then never carry a path, credentials, a port or
// anything else that would send the window off the platform domain.
function isValidSchoolKey(key) {
  return typeof key === "string" && DNS_LABELS.test(key);
}

function targetUrlFor(key) {
  return PLATFORM_KEYS.has(key)
    ? `https://${PLATFORM_DOMAIN}`
    : `https://${key}.${PLATFORM_DOMAIN}`;
}

// ---------------------------------------------------------------------------
// Settings (one lazily opened store for the settings file)

async function invoke(command, args) {
  const core = window.zorvia?.core;
  if (typeof core?.invoke !== "function") {
    throw new Error("The desktop bridge is not available.");
  }
  return core.invoke(command, args);
}

let storeOpening = null;

// Every call waits for the same opening, so a failed opening fails them all.
function settingsStore() {
  storeOpening ??= invoke("plugin:store|load", { path: SETTINGS_PATH });
  return storeOpening;
}

async function readSetting(key) {
  const rid = await settingsStore();
  const [value, present] = await invoke("plugin:store|get", { rid, key });
  return present ? value : undefined;
}

async function writeSetting(key, value) {
  const rid = await settingsStore();
  await invoke("plugin:store|set", { rid, key, value });
  await invoke("plugin:store|save", { rid });
}

async function removeSetting(key) {
  const rid = await settingsStore();
  await invoke("plugin:store|delete", { rid, key });
  await invoke("plugin:store|save", { rid });
}

// ---------------------------------------------------------------------------
// Screens

const element = (id) => document.getElementById(id);
const show = (node) => node?.classList.remove("hidden");
const hide = (node) => node?.classList.add("hidden");

function setStatus(text) {
  const status = element("status-message");
  if (status) status.textContent = text;
}

function setStatusError(markup) {
  const status = element("status-message");
  if (status) status.innerHTML = `<span class="status-error">${markup}</span>`;
}

function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

// Rejections from the bridge carry the error text itself rather than an Error.
function messageOf(error) {
  if (typeof error === "string") return error;
  return error?.message ?? String(error);
}

function revealFallback() {
  show(element("redirect-fallback"));
}

// The input takes the keyboard at once, so a person can type the key straight away.
function focusKeyInput() {
  element("school-key-input")?.focus();
}

function showSetupScreen() {
  hide(element("loader-screen"));
  show(element("setup-screen"));
  focusKeyInput();
}

function showConnecting(message) {
  hide(element("setup-screen"));
  show(element("loader-screen"));
  setStatus(message);
  setTimeout(revealFallback, FALLBACK_DELAY_MS);
}

function showOffline(key) {
  hide(element("setup-screen"));
  show(element("loader-screen"));
  revealFallback();
  setStatus(`You are offline. ${key} will open when the network is back.`);
}

function showKeyError() {
  const message = element("school-key-error");
  if (message) message.textContent = INVALID_KEY_MESSAGE;
  show(message);
  element("school-key-input")?.setAttribute("aria-invalid", "true");
  // Back to the refused text, whichever control sent it, so it can be mended at once.
  focusKeyInput();
}

function clearKeyError() {
  hide(element("school-key-error"));
  element("school-key-input")?.removeAttribute("aria-invalid");
}

// The page policy forbids inline handlers, so a missing logo is hidden from here.
// The error may already have fired before this module ran.
function hideBrokenLogos() {
  for (const image of document.querySelectorAll("#app-logo, .logo-wrapper-small img")) {
    const hideImage = () => {
      image.style.display = "none";
    };
    image.addEventListener("error", hideImage);
    if (image.complete && image.naturalWidth === 0) hideImage();
  }
}

// ---------------------------------------------------------------------------
// Navigation

let currentTarget = "";

const isOnline = () => navigator.onLine !== false;

function navigate(url) {
  console.log("Navigating to:", url);
  window.location.href = url;
}

function connectTo(key, message) {
  currentTarget = targetUrlFor(key);
  showConnecting(message);
  if (isOnline()) {
    navigate(currentTarget);
  } else {
    showOffline(key);
  }
}

async function openSavedSchool() {
  const key = await readSetting(SCHOOL_KEY_SETTING);
  if (!isValidSchoolKey(key)) {
    showSetupScreen();
    return;
  }
  setStatus(`Preparing to connect to ${key}...`);
  currentTarget = targetUrlFor(key);
  if (!isOnline()) {
    showOffline(key);
    return;
  }
  navigate(currentTarget);
  setTimeout(() => {
    setStatus(`Connecting to ${key}...`);
    revealFallback();
  }, FALLBACK_DELAY_MS);
}

// ---------------------------------------------------------------------------
// Handlers

// A failed write leaves the page where it was and shows nothing.
async function succeeded(operation) {
  try {
    await operation;
    return true;
  } catch {
    return false;
  }
}

async function onConnect() {
  const key = (element("school-key-input")?.value ?? "").trim().toLowerCase();
  if (key === "") return;
  if (!isValidSchoolKey(key)) {
    showKeyError();
    return;
  }
  clearKeyError();
  if (!(await succeeded(writeSetting(SCHOOL_KEY_SETTING, key)))) return;
  connectTo(key, `Connecting to ${key}...`);
}

async function onPlatform() {
  if (!(await succeeded(writeSetting(SCHOOL_KEY_SETTING, PLATFORM_KEY)))) return;
  connectTo(PLATFORM_KEY, "Connecting to Platform...");
}

// Enter in the input is the connect button, as in any form.
function onKeyInputKeyDown(event) {
  if (event.key !== "Enter" || event.isComposing) return;
  event.preventDefault();
  onConnect();
}

function onConnectNow() {
  if (currentTarget !== "") navigate(currentTarget);
}

async function onChangeSchool(event) {
  event.preventDefault();
  if (await succeeded(removeSetting(SCHOOL_KEY_SETTING))) window.location.reload();
}

function onNetworkRestored() {
  if (currentTarget === "") return;
  showConnecting("Network restored. Opening Zorvia...");
  navigate(currentTarget);
}

function installHandlers() {
  element("connect-btn")?.addEventListener("click", onConnect);
  element("platform-btn")?.addEventListener("click", onPlatform);
  element("manual-redirect-btn")?.addEventListener("click", onConnectNow);
  element("reset-school-link")?.addEventListener("click", onChangeSchool);
  element("school-key-input")?.addEventListener("input", clearKeyError);
  element("school-key-input")?.addEventListener("keydown", onKeyInputKeyDown);
  window.addEventListener("online", onNetworkRestored);
}

// ---------------------------------------------------------------------------
// Start

function onGlobalError(event) {
  if (element("status-message")) {
    setStatusError(
      `Error: ${escapeHtml(event.message)}<br>at ${event.lineno}:${event.colno}`,
    );
  }
  console.error("Global Error:", event.message, event.error);
}

async function start() {
  hideBrokenLogos();
  currentTarget = "";
  try {
    await openSavedSchool();
  } catch (error) {
    setStatusError(`Initialization Error: ${escapeHtml(messageOf(error))}`);
  }
  installHandlers();
}

window.addEventListener("error", onGlobalError);

if (document.readyState === "loading") {
  document.addEventListener("DOMContentLoaded", start);
} else {
  start();
}

"use strict";
// Connects the settings page to the shell through the command bridge the
// shell injects before any page script runs. The page keeps no data of its
// own: the server URL and the token live in the shell, and this script only
// shows or sends them, and reports each result in its section's status line.

// Read once: a bridge that turns up later is not noticed, and a page script
// that replaces the global afterwards cannot redirect the calls.
const bridge = (window.__PELLIX__ && window.__PELLIX__.core) || null;
// Called as a plain function: the bridge's invoke does not depend on `this`.
const invoke = bridge && typeof bridge.invoke === "function" ? bridge.invoke : null;

// The shell's catalogue for the page's language (texts.js): each English
// text of the page with its translation. A text it does not have stays
// English, and so does the whole page outside the shell.
const catalogue = (window.__PELLIX_TEXTS__ && typeof window.__PELLIX_TEXTS__ === "object" && window.__PELLIX_TEXTS__) || {};
const translations = catalogue.texts && typeof catalogue.texts === "object" ? catalogue.texts : {};

function t(text) {
  const translated = Object.prototype.hasOwnProperty.call(translations, text) ? translations[text] : undefined;
  return typeof translated === "string" && translated !== "" ? translated : text;
}

// A translated text with {0} replaced by a value.
function fill(pattern, value) {
  return pattern.split("{0}").join(value);
}

// The page's own texts, before anything is painted: this script runs as the
// parser reaches the end of the body, and until then the shell's texts.js
// keeps the page hidden. The catalogue's keys are the texts as written in
// the page, with runs of white space made one space.
function translatePage() {
  if (typeof catalogue.lang === "string" && /^[A-Za-z]{2,3}(-[A-Za-z0-9]{1,8})*$/.test(catalogue.lang)) {
    document.documentElement.lang = catalogue.lang;
  }
  for (const element of document.querySelectorAll("[data-i18n]")) {
    element.textContent = t(element.textContent.replace(/\s+/g, " ").trim());
  }
  for (const element of document.querySelectorAll("[data-i18n-placeholder]")) {
    element.placeholder = t(element.placeholder);
  }
  document.documentElement.classList.remove("pellix-translating");
}
translatePage();

const serverForm = document.getElementById("server-form");
const serverUrlInput = document.getElementById("server-url");
const credentialInput = document.getElementById("credential-value");

const TOKEN_KEY = "access_token";
const NO_BRIDGE = t("Open this page inside Pellix Desktop to change settings.");
const TOKEN_STORED_PLACEHOLDER = t("A token is stored in the keychain");

function setStatus(id, message, isError) {
  const line = document.getElementById(id);
  line.textContent = message || "";
  line.classList.toggle("error", isError === true);
}

// A message answering something the user did: at the main window's usual
// height the lower status lines sit below the fold, so the page scrolls
// just far enough to show the line, and not at all when it is in view.
function report(id, message, isError) {
  setStatus(id, message, isError);
  document.getElementById(id).scrollIntoView({ block: "nearest" });
}

// Every button goes through here. Nothing is disabled while a call runs, so
// calls may overlap; each writes its line when it settles, and the last one
// to settle is what the user sees.
async function run(action, statusId, onDone) {
  if (!invoke) {
    report("bridge-status", NO_BRIDGE, true);
    return;
  }
  let result;
  try {
    result = await action();
  } catch (error) {
    // The shell rejects with its error text, which is shown as it is.
    report(statusId, String(error), true);
    return;
  }
  if (onDone) {
    onDone(result);
  }
}

function isNonEmptyText(value) {
  return typeof value === "string" && value !== "";
}

serverForm.addEventListener("submit", (event) => {
  // The browser has already checked the field (required, absolute URL) and
  // trimmed it; the shell normalises it.
  event.preventDefault();
  run(() => invoke("set_server_url", { serverUrl: serverUrlInput.value }), "server-status", (savedUrl) => {
    serverUrlInput.value = savedUrl;
    report("server-status", t("Connected. The main window now shows your server."), false);
  });
});

document.getElementById("print-button").addEventListener("click", () => {
  run(() => invoke("print_main_window"), "server-status", () => {
    report("server-status", t("Sent the main window to the print dialog."), false);
  });
});

document.getElementById("credential-store").addEventListener("click", () => {
  // Sent as typed, empty included: the store decides what an empty token means.
  run(() => invoke("set_secure_value", { key: TOKEN_KEY, value: credentialInput.value }), "credential-status", () => {
    credentialInput.value = "";
    report("credential-status", t("Stored in the OS keychain."), false);
  });
});

document.getElementById("credential-remove").addEventListener("click", () => {
  run(() => invoke("delete_secure_value", { key: TOKEN_KEY }), "credential-status", () => {
    report("credential-status", t("Removed from the OS keychain."), false);
  });
});

document.getElementById("updates-button").addEventListener("click", () => {
  // Shown before the bridge is looked at, so outside the shell this line
  // says what was tried while the alert below says why nothing happened.
  report("updates-status", t("Checking the update channel\u2026"), false);
  run(() => invoke("install_available_update"), "updates-status", (version) => {
    report(
      "updates-status",
      isNonEmptyText(version)
        ? fill(t("Update {0} installed; the app is relaunching."), version)
        : t("No update available."),
      false,
    );
  });
});

// Fills the form from the shell. Failures are left unsaid: the placeholders
// still explain the fields, and acting on a field reports the same failure.
// The token itself never reaches the page's fields; only the placeholder
// tells that one is stored.
async function loadInitialState() {
  if (!invoke) {
    setStatus("bridge-status", NO_BRIDGE, true);
    return;
  }
  try {
    const serverUrl = await invoke("get_server_url");
    if (isNonEmptyText(serverUrl)) {
      serverUrlInput.value = serverUrl;
    }
  } catch {
    // no URL to show
  }
  try {
    const token = await invoke("get_secure_value", { key: TOKEN_KEY });
    if (isNonEmptyText(token)) {
      credentialInput.placeholder = TOKEN_STORED_PLACEHOLDER;
    }
  } catch {
    // storing will report the store's error when the user tries it
  }
}

// The Linux build hands a verified package to the desktop's software
// installer and ends; it does not relaunch. The web view's user agent names
// the system the shell runs on.
const LINUX_UPDATE_HINT = t(
  "Checks the signed update channel configured for this build and hands any update it finds " +
    "to your software installer; the app then closes.",
);
if (/\bLinux\b/.test(navigator.userAgent) && !/\bWindows\b/.test(navigator.userAgent)) {
  const hint = document.querySelector('[aria-labelledby="updates-heading"] .hint');
  if (hint) {
    hint.textContent = LINUX_UPDATE_HINT;
  }
}

loadInitialState();

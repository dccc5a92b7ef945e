"use strict";
// The page's texts in the user's language. The shell answers this address
// itself, with the catalogue for the language it speaks, so this file is
// not packaged: it is the page's own English, for a browser outside the
// shell, which needs no catalogue.
window.__PELLIX_TEXTS__ = Object.freeze({ lang: "en", texts: Object.freeze({}) });

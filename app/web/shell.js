// The page side of the browser build, run before the game starts (emcc --pre-js):
// the store folder on IndexedDB, its sync after each commit and when the page is hidden, the
// audio that starts on the first input, the host messages in, full screen and pointer lock.
var Module = typeof Module !== 'undefined' ? Module : {};

(function () {
  // The store lives where the game's default path puts it under emscripten's HOME.
  var storeDir = '/home/web_user/.local/share/horror-escape';
  var syncing = false, again = false;

  function sync() {
    if (syncing) { again = true; return; }
    syncing = true;
    FS.syncfs(false, function (err) {
      syncing = false;
      if (err) console.error('horror-escape: the store could not be saved: ' + err);
      if (Module.onStoreSaved) Module.onStoreSaved(err || null);
      if (again) { again = false; sync(); }
    });
  }
  Module.onStoreCommit = sync;

  Module.preRun = (Module.preRun || []).concat(function () {
    FS.mkdirTree(storeDir);
    FS.mount(IDBFS, {}, storeDir);
    Module.addRunDependency('store');
    FS.syncfs(true, function (err) {
      if (err) console.error('horror-escape: the saved store could not be read: ' + err);
      Module.removeRunDependency('store');
    });
  });

  // Leaving or hiding the page keeps whatever the last commits wrote.
  document.addEventListener('visibilitychange', function () {
    if (document.visibilityState === 'hidden' && Module.calledRun) sync();
  });
  window.addEventListener('pagehide', function () { if (Module.calledRun) sync(); });

  // Browsers start sound only after a gesture: resume OpenAL's audio context on each of the
  // first inputs until it runs.
  function audioContext() {
    return typeof AL !== 'undefined' && AL.currentCtx ? AL.currentCtx.audioCtx : null;
  }
  Module.audioState = function () {
    var c = audioContext();
    return c ? c.state : 'none';
  };
  function wake() {
    var c = audioContext();
    if (c && c.state !== 'running') c.resume();
  }
  ['pointerdown', 'touchstart', 'touchend', 'keydown', 'mousedown'].forEach(function (t) {
    window.addEventListener(t, wake, { capture: true, passive: true });
  });

  // A message from the host page to a scene object's operation, with one text. Returns
  // whether it was queued (the game delivers it at the start of its next frame).
  Module.hostMessage = function (object, method, value) {
    if (typeof object !== 'string' || typeof method !== 'string' || typeof value !== 'string') return false;
    if (!Module.calledRun) return false;
    return Module.ccall('he_host_message', 'number', ['string', 'string', 'string'], [object, method, value]) === 0;
  };

  // On a touch screen the first tap takes the page full screen and holds it in landscape
  // (browsers allow both only in answer to a gesture). F11 does it with a keyboard.
  window.addEventListener('touchend', function first() {
    window.removeEventListener('touchend', first, true);
    var el = document.documentElement;
    if (document.fullscreenElement || !el.requestFullscreen) return;
    el.requestFullscreen({ navigationUI: 'hide' }).then(function () {
      if (screen.orientation && screen.orientation.lock) return screen.orientation.lock('landscape');
    }).catch(function () {});
  }, true);
})();

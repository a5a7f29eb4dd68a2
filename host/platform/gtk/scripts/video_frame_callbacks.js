// Video frame callbacks where the engine draws without accelerated compositing: there it keeps
// requestVideoFrameCallback but never calls back, and players that find the method wait on it
// for ever. These take its place, driven by what the engine does count on that path, the frames
// its video sink has presented, sampled once per rendering update. Every frame runs its own copy.
//
// As the standard has them: the callbacks a video holds are taken as a list in the first
// rendering update after a new frame of it was presented, and each of them not cancelled since
// runs with that update's time and the frame's metadata; callbacks asked for meanwhile wait for
// the next frame. A new source starts the count of presented frames again. They run before the
// page's animation frame callbacks, and an animation frame one of them asks for comes in the same
// update, as where the engine runs them itself.
//
// Nothing is kept alive for them: a video holds its own callbacks, and the sampling knows the
// videos that wait only by weak references. Nothing is scheduled while no video waits, nor while
// those that wait are paused: each of them is watched for play, seeks and loads, which alone bring
// a paused video a new frame, on the element itself, wherever it lives (a shadow root, no
// document at all).
(function () {
  'use strict';
  const video = HTMLVideoElement.prototype;
  if (!('requestVideoFrameCallback' in video)) return;
  const quality = video.getVideoPlaybackQuality;
  if (typeof quality !== 'function') {
    // Nothing to drive them by: without the methods, players take their own way.
    delete video.requestVideoFrameCallback;
    delete video.cancelVideoFrameCallback;
    return;
  }
  const engineFrame = window.requestAnimationFrame;
  const engineCancelFrame = window.cancelAnimationFrame;
  const report = typeof window.reportError === 'function' ? window.reportError.bind(window)
                                                          : error => setTimeout(() => { throw error; });

  // By video: { callbacks: handle -> callback, running: the list being run, or null, since: the
  // presented-frame count they wait to see change, ref: the video's weak reference }.
  const states = new WeakMap();
  // The videos that hold callbacks, weakly.
  const waiting = new Set();
  const watched = new WeakSet();
  let lastHandle = 0;
  let frame = 0;
  let lastUpdate = null;
  let updateInterval = 1000 / 60;
  // Updates still sampled after the last event of a paused video: the frame a seek or a load
  // brings may be presented a little after its event.
  const kSettlingUpdates = 30;
  let settling = 0;

  function presentedFrames(element) {
    const counts = quality.call(element);
    return counts.totalVideoFrames - counts.droppedVideoFrames;
  }

  function schedule() {
    if (!frame) frame = engineFrame.call(window, update);
  }

  function wake(event) {
    const state = states.get(event.currentTarget);
    if (!state || !state.callbacks.size) return;
    // A new source: its frames are counted from here (or from nought, once the engine counts
    // them anew).
    if (event.type === 'emptied' || event.type === 'loadstart') {
      state.since = presentedFrames(event.currentTarget);
    }
    settling = kSettlingUpdates;
    schedule();
  }

  // Animation frames asked for by the callbacks of an update run in that update, after them.
  function runCollectingFrames(now, run) {
    const asked = new Map();
    const own = {
      requestAnimationFrame(callback) {
        const handle = engineFrame.call(window, callback);
        asked.set(handle, callback);
        return handle;
      },
      cancelAnimationFrame(handle) {
        asked.delete(handle);
        return engineCancelFrame.call(window, handle);
      },
    };
    const saved = {};
    for (const name of Object.keys(own)) {
      saved[name] = Object.getOwnPropertyDescriptor(window, name);
      Object.defineProperty(window, name, {
        value: own[name], writable: true, enumerable: true, configurable: true });
    }
    try {
      run();
    } finally {
      for (const name of Object.keys(own)) {
        if (saved[name]) Object.defineProperty(window, name, saved[name]);
        else delete window[name];
      }
    }
    for (const [handle, callback] of asked) {
      engineCancelFrame.call(window, handle);
      try {
        callback(now);
      } catch (error) {
        report(error);
      }
    }
  }

  function update(now) {
    // The next update is asked for first, so that its sampling comes before the animation frame
    // callbacks the page asks for in this one.
    frame = engineFrame.call(window, update);
    if (lastUpdate !== null && now > lastUpdate) updateInterval = now - lastUpdate;
    lastUpdate = now;
    const due = [];
    for (const ref of Array.from(waiting)) {
      const element = ref.deref();
      const state = element && states.get(element);
      if (!state || !state.callbacks.size) {
        waiting.delete(ref);
        if (state) state.ref = null;
        continue;
      }
      const presented = presentedFrames(element);
      // A count that went back belongs to a new source.
      const since = presented < state.since ? 0 : state.since;
      state.since = presented;
      if (presented !== since) due.push([element, state, presented]);
    }
    if (due.length) {
      runCollectingFrames(now, () => {
        for (const [element, state, presented] of due) {
          const metadata = {
            presentationTime: now,
            expectedDisplayTime: now + updateInterval,
            width: element.videoWidth,
            height: element.videoHeight,
            mediaTime: element.currentTime,
            presentedFrames: presented,
          };
          state.running = state.callbacks;
          state.callbacks = new Map();
          // One cancelled by a callback run before it is gone from the list, and skipped.
          for (const callback of state.running.values()) {
            try {
              callback(now, metadata);
            } catch (error) {
              report(error);
            }
          }
          state.running = null;
        }
      });
    }
    let moving = false;
    for (const ref of waiting) {
      const element = ref.deref();
      const state = element && states.get(element);
      if (state && state.callbacks.size && (!element.paused || element.seeking)) moving = true;
    }
    if (moving) settling = kSettlingUpdates;
    if (waiting.size && (moving || --settling > 0)) return;
    engineCancelFrame.call(window, frame);
    frame = 0;
    lastUpdate = null;
  }

  const methods = {
    requestVideoFrameCallback(callback) {
      const presented = presentedFrames(this);  // also refuses anything but a video element
      if (typeof callback !== 'function') {
        throw new TypeError('requestVideoFrameCallback: the callback is not a function');
      }
      let state = states.get(this);
      if (!state) {
        state = { callbacks: new Map(), running: null, since: presented, ref: null };
        states.set(this, state);
      }
      if (!state.callbacks.size && !state.running) state.since = presented;
      if (!state.ref) {
        state.ref = new WeakRef(this);
        waiting.add(state.ref);
      }
      if (!watched.has(this)) {
        watched.add(this);
        for (const type of ['play', 'seeking', 'seeked', 'loadeddata', 'loadstart', 'emptied']) {
          this.addEventListener(type, wake);
        }
      }
      state.callbacks.set(++lastHandle, callback);
      settling = kSettlingUpdates;
      schedule();
      return lastHandle;
    },
    cancelVideoFrameCallback(handle) {
      presentedFrames(this);
      const state = states.get(this);
      if (!state) return;
      const key = Number(handle);
      state.callbacks.delete(key);
      if (state.running) state.running.delete(key);
    },
  };
  for (const name of ['requestVideoFrameCallback', 'cancelVideoFrameCallback']) {
    const engine = Object.getOwnPropertyDescriptor(video, name);
    Object.defineProperty(video, name, { ...engine, value: methods[name] });
  }
})();

// Video frame callbacks where the engine draws without accelerated compositing: there it keeps
// requestVideoFrameCallback but never calls back, and players that find the method wait on it
// for ever. These take its place, driven by what the engine does count on that path, the frames
// its video sink has presented, sampled once per animation frame.
//
// As the standard has them: the callbacks a video holds run once, in the first rendering update
// after a new frame of it was presented, with that update's time and the frame's metadata;
// callbacks asked for meanwhile wait for the next frame. cancelVideoFrameCallback drops one.
// Nothing runs while no video holds a callback, nor while those that do are paused: a paused
// video shows a new frame only once it plays, seeks or has loaded its first frame.
(function () {
  'use strict';
  if (window.self !== window.top) return;
  const video = HTMLVideoElement.prototype;
  if (!('requestVideoFrameCallback' in video)) return;
  const quality = video.getVideoPlaybackQuality;
  if (typeof quality !== 'function') {
    // Nothing to drive them by: without the methods, players take their own way.
    delete video.requestVideoFrameCallback;
    delete video.cancelVideoFrameCallback;
    return;
  }
  const nextAnimationFrame = window.requestAnimationFrame.bind(window);
  const report = typeof window.reportError === 'function' ? window.reportError.bind(window)
                                                          : error => setTimeout(() => { throw error; });

  // Per video: its callbacks by handle, and the presented-frame count they wait to see change.
  const waiting = new Map();
  let lastHandle = 0;
  let scheduled = false;
  let lastUpdate = null;
  let updateInterval = 1000 / 60;
  // Updates still sampled after the last video stopped playing: the frame a seek or a load
  // brings may be presented a little after its event.
  const kSettlingUpdates = 30;
  let settling = kSettlingUpdates;

  function presentedFrames(element) {
    const counts = quality.call(element);
    return counts.totalVideoFrames - counts.droppedVideoFrames;
  }

  function update(now) {
    scheduled = false;
    if (lastUpdate !== null && now > lastUpdate) updateInterval = now - lastUpdate;
    lastUpdate = now;
    for (const [element, state] of Array.from(waiting)) {
      const presented = presentedFrames(element);
      if (presented === state.since) continue;
      waiting.delete(element);
      const metadata = {
        presentationTime: now,
        expectedDisplayTime: now + updateInterval,
        width: element.videoWidth,
        height: element.videoHeight,
        mediaTime: element.currentTime,
        presentedFrames: presented,
      };
      for (const callback of state.callbacks.values()) {
        try {
          callback(now, metadata);
        } catch (error) {
          report(error);
        }
      }
    }
    const moving = Array.from(waiting.keys()).some(element => !element.paused || element.seeking);
    if (moving) settling = kSettlingUpdates;
    if (waiting.size && (moving || --settling > 0)) schedule();
    else lastUpdate = null;
  }

  function schedule() {
    if (scheduled) return;
    scheduled = true;
    nextAnimationFrame(update);
  }

  // Media events do not bubble, but pass the window on their way to an element in the document.
  for (const type of ['play', 'seeking', 'seeked', 'loadeddata']) {
    window.addEventListener(type, function (event) {
      if (!waiting.has(event.target)) return;
      settling = kSettlingUpdates;
      schedule();
    }, true);
  }

  const methods = {
    requestVideoFrameCallback(callback) {
      const presented = presentedFrames(this);  // also refuses anything but a video element
      if (typeof callback !== 'function') {
        throw new TypeError('requestVideoFrameCallback: the callback is not a function');
      }
      let state = waiting.get(this);
      if (!state) {
        state = { since: presented, callbacks: new Map() };
        waiting.set(this, state);
      }
      state.callbacks.set(++lastHandle, callback);
      settling = kSettlingUpdates;
      schedule();
      return lastHandle;
    },
    cancelVideoFrameCallback(handle) {
      presentedFrames(this);
      const state = waiting.get(this);
      if (!state) return;
      state.callbacks.delete(Number(handle));
      if (!state.callbacks.size) waiting.delete(this);
    },
  };
  for (const name of ['requestVideoFrameCallback', 'cancelVideoFrameCallback']) {
    const engine = Object.getOwnPropertyDescriptor(video, name);
    Object.defineProperty(video, name, { ...engine, value: methods[name] });
  }
})();

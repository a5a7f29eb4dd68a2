// Shows a media element's default subtitles as HTML's automatic text track selection does, and
// keeps a page's own choice of track: the engine leaves every subtitles and captions track
// disabled unless the page turns one on, and when it configures tracks added to a media element
// it turns off the one that shows, the page's choice included.
//
// For the subtitles and captions of a media element: when no track of them is showing and the
// page has set the mode of none of them, the first <track default> that is disabled becomes
// showing. Default chapters and metadata tracks that are disabled become hidden. A mode the page
// set is put back when the engine changes it. Runs when a media element in the document starts
// loading, whenever a track joins its list, and whenever a track's mode changes, except where
// the element shows the engine's own controls: their captions menu is the user's, and what the
// user picks there stays.
(function () {
  'use strict';
  if (window.self !== window.top) return;

  const modeProperty = Object.getOwnPropertyDescriptor(TextTrack.prototype, 'mode');
  if (!modeProperty || !modeProperty.set) return;
  const setMode = modeProperty.set;
  const getMode = modeProperty.get;
  // The mode the page last set, by track.
  const chosenByPage = new WeakMap();
  // The setter keeps the engine's name and length ("set mode", 1).
  const recording = Object.getOwnPropertyDescriptor({
    set mode(value) {
      setMode.call(this, value);
      chosenByPage.set(this, getMode.call(this));
    },
  }, 'mode');
  Object.defineProperty(TextTrack.prototype, 'mode', { ...modeProperty, set: recording.set });

  function defaultTracks(media) {
    const found = new WeakSet();
    for (const child of media.children) {
      if (child instanceof HTMLTrackElement && child.default) found.add(child.track);
    }
    return found;
  }

  function selectTracks(media) {
    const tracks = Array.from(media.textTracks);
    const byDefault = defaultTracks(media);
    for (const track of tracks) {
      const chosen = chosenByPage.get(track);
      if (chosen !== undefined && getMode.call(track) !== chosen) setMode.call(track, chosen);
    }
    const subtitles = tracks.filter(t => t.kind === 'subtitles' || t.kind === 'captions');
    const settled = subtitles.some(t => chosenByPage.has(t) || getMode.call(t) === 'showing');
    if (!settled) {
      const first = subtitles.find(t => byDefault.has(t) && getMode.call(t) === 'disabled');
      if (first) setMode.call(first, 'showing');
    }
    for (const track of tracks) {
      if ((track.kind === 'chapters' || track.kind === 'metadata') && byDefault.has(track) &&
          !chosenByPage.has(track) && getMode.call(track) === 'disabled') {
        setMode.call(track, 'hidden');
      }
    }
  }

  const followed = new WeakSet();
  window.addEventListener('loadstart', function (event) {
    const media = event.target;
    if (!(media instanceof HTMLMediaElement)) return;
    if (!followed.has(media)) {
      followed.add(media);
      media.textTracks.addEventListener('addtrack', function () { selectTracks(media); });
      media.textTracks.addEventListener('change', function () {
        if (!media.controls) selectTracks(media);
      });
    }
    selectTracks(media);
  }, true);
})();

// Shows a media element's default subtitles as HTML's automatic text track selection does, and
// keeps a page's own choice of track: the engine leaves every subtitles and captions track
// disabled unless the page turns one on, and when it configures tracks added to a media element
// it turns off the one that shows, the page's choice included. Every frame runs its own copy.
//
// For the subtitles and captions of a media element: when no track of them is showing and
// neither the page nor the user has chosen among them, the first <track default> that is
// disabled becomes showing. Default chapters and metadata tracks that are disabled become hidden.
// A mode chosen is put back when the engine changes it. Runs when a media element starts loading,
// whenever a track joins its list, and whenever a track's mode changes. Media elements are found
// wherever they are: in the document, in shadow roots (their loading is heard on the root, as its
// events do not leave it), or in no document, once they are played. What the user picks
// in the captions menu of the engine's own controls is the user's choice, and stays, also when
// tracks are added later.
(function () {
  'use strict';
  const modeProperty = Object.getOwnPropertyDescriptor(TextTrack.prototype, 'mode');
  if (!modeProperty || !modeProperty.set) return;
  const setMode = modeProperty.set;
  const getMode = modeProperty.get;
  // The mode the page or the user last chose, by track.
  const chosen = new WeakMap();
  // The mode each track was last given by the page or by this selection, to tell what the
  // engine's controls changed.
  const given = new WeakMap();
  // The setter keeps the engine's name and length ("set mode", 1).
  const recording = Object.getOwnPropertyDescriptor({
    set mode(value) {
      setMode.call(this, value);
      chosen.set(this, getMode.call(this));
      given.set(this, getMode.call(this));
    },
  }, 'mode');
  Object.defineProperty(TextTrack.prototype, 'mode', { ...modeProperty, set: recording.set });

  function give(track, mode) {
    setMode.call(track, mode);
    given.set(track, getMode.call(track));
  }

  const isSubtitles = track => track.kind === 'subtitles' || track.kind === 'captions';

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
      const mode = chosen.get(track);
      if (mode !== undefined && getMode.call(track) !== mode) give(track, mode);
    }
    const subtitles = tracks.filter(isSubtitles);
    const settled = subtitles.some(t => chosen.has(t) || getMode.call(t) === 'showing');
    if (!settled) {
      const first = subtitles.find(t => byDefault.has(t) && getMode.call(t) === 'disabled');
      if (first) give(first, 'showing');
    }
    for (const track of tracks) {
      if ((track.kind === 'chapters' || track.kind === 'metadata') && byDefault.has(track) &&
          !chosen.has(track) && getMode.call(track) === 'disabled') {
        give(track, 'hidden');
      }
    }
  }

  // A change neither the page nor this selection made, on an element that shows the engine's
  // controls, once the user has acted on the page, came from their captions menu: what it left
  // is the user's choice for every subtitles and captions track of the element. (Before that,
  // it is the engine's own configuring, which a choice is put back after.)
  function modesChanged(media) {
    const subtitles = Array.from(media.textTracks).filter(isSubtitles);
    const unexplained = subtitles.some(t => getMode.call(t) !== (given.get(t) || 'disabled'));
    const activation = navigator.userActivation;
    if (unexplained && media.controls && (!activation || activation.hasBeenActive)) {
      for (const track of subtitles) {
        chosen.set(track, getMode.call(track));
        given.set(track, getMode.call(track));
      }
      return;
    }
    selectTracks(media);
  }

  const followed = new WeakSet();
  function follow(media) {
    if (followed.has(media)) return;
    followed.add(media);
    media.textTracks.addEventListener('addtrack', function () { selectTracks(media); });
    media.textTracks.addEventListener('change', function () { modesChanged(media); });
    media.addEventListener('loadstart', function () { selectTracks(media); });
  }

  function loadStarted(event) {
    const media = event.target;
    if (!(media instanceof HTMLMediaElement) || followed.has(media)) return;
    follow(media);
    selectTracks(media);
  }
  window.addEventListener('loadstart', loadStarted, true);

  // A shadow root keeps its media elements' events to itself; open or closed, it is heard as it
  // is made.
  const attach = Element.prototype.attachShadow;
  if (typeof attach === 'function') {
    Object.defineProperty(Element.prototype, 'attachShadow', {
      ...Object.getOwnPropertyDescriptor(Element.prototype, 'attachShadow'),
      value: {
        attachShadow(init) {
          const root = attach.call(this, init);
          root.addEventListener('loadstart', loadStarted, true);
          return root;
        },
      }.attachShadow,
    });
  }

  // A media element in no document is heard of as it is played. Its tracks are selected as it
  // starts loading, as everywhere: the engine configures the tracks that join before that, and a
  // mode set meanwhile would be turned off and on again while its cues load, which the element
  // waits for before it plays.
  const play = HTMLMediaElement.prototype.play;
  Object.defineProperty(HTMLMediaElement.prototype, 'play', {
    ...Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, 'play'),
    value: {
      play() {
        const playing = play.call(this);
        if (this instanceof HTMLMediaElement && !followed.has(this)) {
          if (this.readyState === HTMLMediaElement.HAVE_NOTHING) {
            this.addEventListener('loadstart', loadStarted, { once: true });
          } else {
            follow(this);
            selectTracks(this);
          }
        }
        return playing;
      },
    }.play,
  });
})();

// Hands what a page's live regions say to the client, which speaks it as the web view's
// announcement: the engine builds the regions' accessible objects but tells a screen reader
// nothing when their text changes.
//
// Runs in a script world of the client's own, in every frame, from the document's start. The
// page can neither see this script nor reach its message handler, which is registered for this
// world alone; what goes out is a priority word and plain text, nothing else.
//
// A live region is an element with aria-live polite, assertive or off, or one whose role implies
// it (WAI-ARIA 1.2; <output> is a status in HTML-AAM): alert is assertive; status and log are
// polite; marquee and timer are off. An explicit aria-live wins over the role. The nearest region
// around a change decides, so aria-live="off" inside a region silences that part. For each
// change, as a reader would hear it:
// - aria-relevant (from the changed node up to the region; default "additions text"): added
//   nodes for "additions", changed or added text for "text", removed text for "removals";
// - aria-atomic (likewise; alert and status imply true): the whole of the atomic element
//   instead of the changed part;
// - aria-busy="true" on the region or within it around the change holds everything back; when
//   it ends, the region's whole text is spoken once;
// - nothing hidden is spoken: display:none, the hidden attribute, visibility:hidden and
//   aria-hidden="true", on the region, around the change or on parts of it;
// - an alert that is added to the document is spoken as it appears; other regions are spoken
//   only when they change, as readers do, so what a region holds as it is added (the page's
//   own text as it loads, among it) is not.
// Open shadow roots are watched as they are found: in what is added, on custom elements when
// they are defined, and in the whole document when it has loaded and again when its load ends.
// Changes in one pass of the observer are spoken as one text per region.
(function () {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.korvinelLiveRegions;
  if (!channel) return;

  // What is sent of one text at most; the client cuts further to what a reader speaks.
  const kMaxCharacters = 1000;
  const kImplied = { alert: 'assertive', status: 'polite', log: 'polite', marquee: 'off',
                     timer: 'off' };
  const kAtomicRoles = new Set(['alert', 'status']);
  const kCandidates = '[aria-live],[role],output';
  const kSkipped = new Set(['script', 'style', 'template', 'noscript']);
  const options = { childList: true, characterData: true, subtree: true, attributes: true,
                    attributeFilter: ['aria-busy'], attributeOldValue: true };

  function roleOf(element) {
    const role = element.getAttribute('role');
    if (role !== null) {
      const first = role.trim().toLowerCase().split(/\s+/)[0];
      if (first) return first;
    }
    return element.localName === 'output' ? 'status' : '';
  }

  // 'polite', 'assertive' or 'off' for a live region; null for any other element.
  function politenessOf(element) {
    const live = (element.getAttribute('aria-live') || '').trim().toLowerCase();
    if (live === 'polite' || live === 'assertive' || live === 'off') return live;
    return kImplied[roleOf(element)] || null;
  }

  function parentAcross(node) {
    if (node.parentNode instanceof ShadowRoot) return node.parentNode.host;
    return node.parentElement;
  }

  // The live region around a node (itself included), across shadow roots; null when none.
  function regionOf(node) {
    let element = node.nodeType === Node.ELEMENT_NODE ? node : parentAcross(node);
    while (element) {
      let candidate = element.closest(kCandidates);
      while (candidate && politenessOf(candidate) === null) {
        candidate = candidate.parentElement && candidate.parentElement.closest(kCandidates);
      }
      if (candidate) return candidate;
      const root = element.getRootNode();
      element = root instanceof ShadowRoot ? root.host : null;
    }
    return null;
  }

  // The nearest element from `node` up to `region` that carries the attribute, or null.
  function nearestWith(node, region, attribute) {
    let element = node.nodeType === Node.ELEMENT_NODE ? node : parentAcross(node);
    while (element) {
      if (element.hasAttribute(attribute)) return element;
      if (element === region) return null;
      element = parentAcross(element);
    }
    return null;
  }

  function relevantOf(node, region) {
    const holder = nearestWith(node, region, 'aria-relevant');
    const words = (holder ? holder.getAttribute('aria-relevant') : 'additions text')
        .trim().toLowerCase().split(/\s+/);
    const all = words.includes('all');
    return { additions: all || words.includes('additions'), text: all || words.includes('text'),
             removals: all || words.includes('removals') };
  }

  // The element whose whole text is spoken for a change at `node`, or null when only the change
  // is.
  function atomicOf(node, region) {
    const holder = nearestWith(node, region, 'aria-atomic');
    if (holder) return holder.getAttribute('aria-atomic').trim().toLowerCase() === 'true' ? holder
                                                                                          : null;
    return kAtomicRoles.has(roleOf(region)) ? region : null;
  }

  function busyAround(node, region) {
    let element = node.nodeType === Node.ELEMENT_NODE ? node : parentAcross(node);
    while (element) {
      if ((element.getAttribute('aria-busy') || '').trim().toLowerCase() === 'true') return true;
      if (element === region) return false;
      element = parentAcross(element);
    }
    return false;
  }

  // Whether the element draws nothing: display:none on it or around it (the hidden attribute
  // among the ways), or visibility:hidden. An element with display:contents has no box of its
  // own, so its parent decides.
  function undrawn(element) {
    if (element.checkVisibility({ visibilityProperty: true })) return false;
    if (getComputedStyle(element).display !== 'contents') return true;
    const parent = parentAcross(element);
    return parent ? undrawn(parent) : false;
  }

  function ariaHiddenAround(element) {
    for (let e = element; e; e = parentAcross(e)) {
      if ((e.getAttribute('aria-hidden') || '').trim().toLowerCase() === 'true') return true;
    }
    return false;
  }

  function hidden(node) {
    const element = node.nodeType === Node.ELEMENT_NODE ? node : parentAcross(node);
    if (!element || !element.isConnected) return true;
    return undrawn(element) || ariaHiddenAround(element);
  }

  // The text a reader speaks for a node, as its name from content: text, the alternative text
  // of images, an author's label in place of what it labels; hidden parts left out.
  function textOf(node, parts) {
    if (node.nodeType === Node.TEXT_NODE) {
      parts.push(node.data);
      return;
    }
    if (node.nodeType !== Node.ELEMENT_NODE && node.nodeType !== Node.DOCUMENT_FRAGMENT_NODE) {
      return;
    }
    if (node.nodeType === Node.ELEMENT_NODE) {
      if (kSkipped.has(node.localName)) return;
      if ((node.getAttribute('aria-hidden') || '').trim().toLowerCase() === 'true') return;
      if (node.isConnected && undrawn(node)) return;
      const label = (node.getAttribute('aria-label') || '').trim();
      if (label) {
        parts.push(' ' + label + ' ');
        return;
      }
      if (node.localName === 'img' || node.localName === 'area') {
        parts.push(' ' + (node.getAttribute('alt') || '') + ' ');
        return;
      }
      if (node.localName === 'br') {
        parts.push(' ');
        return;
      }
    }
    let children = node.childNodes;
    if (node.nodeType === Node.ELEMENT_NODE && node.shadowRoot) {
      children = node.shadowRoot.childNodes;
    } else if (node.localName === 'slot') {
      const assigned = node.assignedNodes({ flatten: true });
      if (assigned.length) children = assigned;
    }
    // Words of block boxes are apart, those of inline ones run on.
    const block = node.nodeType === Node.ELEMENT_NODE && node.isConnected &&
        !getComputedStyle(node).display.startsWith('inline');
    if (block) parts.push(' ');
    for (const child of children) textOf(child, parts);
    if (block) parts.push(' ');
  }

  function spoken(node) {
    const parts = [];
    textOf(node, parts);
    return parts.join('').replace(/\s+/g, ' ').trim();
  }

  function send(priority, text) {
    if (!text) return;
    const characters = Array.from(text);
    if (characters.length > kMaxCharacters) text = characters.slice(0, kMaxCharacters).join('');
    channel.postMessage({ priority: priority, text: text });
  }

  // Shadow roots found so far, each watched by the observer.
  const watched = new WeakSet();
  const observer = new MutationObserver(onMutations);

  function watch(root) {
    if (watched.has(root)) return;
    watched.add(root);
    observer.observe(root, options);
    explore(root);
  }

  function shadowOf(element) {
    if (element.shadowRoot) {
      watch(element.shadowRoot);
    } else if (element.localName.includes('-') && !customElements.get(element.localName)) {
      // Not defined yet: its shadow root may come with its definition.
      customElements.whenDefined(element.localName).then(function () {
        if (element.shadowRoot) watch(element.shadowRoot);
      }, function () {});
    }
  }

  // Watches the shadow roots in and under `root`; returns the alerts found there.
  function explore(root) {
    const alerts = [];
    const look = function (element) {
      shadowOf(element);
      if (isAlert(element)) alerts.push(element);
    };
    if (root.nodeType === Node.ELEMENT_NODE) look(root);
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT);
    for (let e = walker.nextNode(); e; e = walker.nextNode()) look(e);
    return alerts;
  }

  function isAlert(element) {
    return roleOf(element) === 'alert' && politenessOf(element) === 'assertive';
  }

  function onMutations(records) {
    // A region added in this same pass, with what it holds, is new rather than changed: what it
    // shows first is not spoken (alerts aside), as the parser's filling of a page is not.
    const addedNow = new Set();
    for (const record of records) {
      for (const added of record.addedNodes) {
        if (added.nodeType === Node.ELEMENT_NODE) addedNow.add(added);
      }
    }
    function isNew(region) {
      for (let e = region; e; e = parentAcross(e)) {
        if (addedNow.has(e)) return true;
      }
      return false;
    }
    // One text per region, or per atomic element, in the order their changes came.
    const texts = new Map();
    function add(key, priority, text, whole) {
      let entry = texts.get(key);
      if (!entry) {
        entry = { priority: priority, parts: [], whole: whole };
        texts.set(key, entry);
      }
      if (whole) entry.whole = true;
      else if (text) entry.parts.push(text);
    }
    // A change at `node` in `region`, spoken when one of `kinds` is relevant there.
    function change(node, region, kinds, text) {
      const priority = politenessOf(region);
      if (priority === 'off' || isNew(region) || busyAround(node, region)) return;
      const relevant = relevantOf(node, region);
      if (!kinds.some(function (kind) { return relevant[kind]; })) return;
      const atomic = atomicOf(node, region);
      if (atomic) {
        if (!hidden(atomic)) add(atomic, priority, '', true);
      } else if (kinds[0] === 'removals' || !hidden(node)) {
        add(region, priority, text(), false);
      }
    }
    for (const record of records) {
      if (record.type === 'childList') {
        const region = regionOf(record.target);
        for (const added of record.addedNodes) {
          if (added.nodeType === Node.TEXT_NODE) {
            if (region) change(added, region, ['text', 'additions'], function () {
              return added.data;
            });
            continue;
          }
          if (added.nodeType !== Node.ELEMENT_NODE) continue;
          const alerts = explore(added);
          if (region) {
            change(added, region, ['additions'], function () { return spoken(added); });
            continue;
          }
          // An alert that appears outside any region is spoken as it appears.
          for (const alert of alerts) {
            if (!hidden(alert) && !busyAround(alert, alert)) add(alert, 'assertive', '', true);
          }
        }
        if (!region) continue;
        for (const removed of record.removedNodes) {
          const text = removed.textContent || '';
          change(record.target, region, ['removals'], function () { return text; });
        }
      } else if (record.type === 'characterData') {
        const region = regionOf(record.target);
        if (region) change(record.target, region, ['text'], function () {
          return record.target.data;
        });
      } else if (record.type === 'attributes') {
        // aria-busy ended: the region's whole text, once.
        const element = record.target;
        const was = (record.oldValue || '').trim().toLowerCase() === 'true';
        if (!was || busyAround(element, element)) continue;
        const region = regionOf(element);
        if (!region || politenessOf(region) === 'off' || busyAround(element, region)) continue;
        if (!hidden(region)) add(region, politenessOf(region), '', true);
      }
    }
    for (const [key, entry] of texts) {
      send(entry.priority, entry.whole ? spoken(key)
                                       : entry.parts.join(' ').replace(/\s+/g, ' ').trim());
    }
  }

  observer.observe(document, options);
  // A shadow root attached to an element already in the document makes no change the observer
  // sees; those the page's own start-up attached are found when it has loaded.
  const exploreDocument = function () {
    if (document.documentElement) explore(document.documentElement);
  };
  document.addEventListener('DOMContentLoaded', exploreDocument, { once: true });
  window.addEventListener('load', exploreDocument, { once: true });
})();

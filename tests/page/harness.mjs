// Starts the connection page the way the client shows it: served over loopback HTTP, so that
// local storage belongs to a real origin, in Debian's Chromium driven by playwright-core.
// Every https navigation the page starts is caught here and answered with a small stand-in
// page, so no traffic leaves the machine.
import assert from "node:assert/strict";
import { readFile, mkdir } from "node:fs/promises";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before } from "node:test";
import { chromium } from "playwright-core";

export const pagePath = process.env.KORVINEL_PAGE;
if (!pagePath) {
  throw new Error("KORVINEL_PAGE must name the connection page (src/index.html) to test");
}

export const artifactsDir = process.env.KORVINEL_ARTIFACTS || join(tmpdir(), "korvinel-artifacts");

export const blankPath = "/__blank";
const blankHtml = "<!doctype html><html lang=\"en\"><head><title>blank</title></head><body></body></html>";
const serverStandIn = "<!doctype html><title>server</title><p>Korvinel server stand-in</p>";

// Answers every path with the page, as the client's page store does, except one blank page
// that the globals check compares against.
export async function startPageServer() {
  const html = await readFile(pagePath);
  const server = createServer((request, response) => {
    const body = request.url === blankPath ? blankHtml : html;
    response.writeHead(200, { "Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store" });
    response.end(body);
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", resolve);
  });
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    html,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// playwright-core turns Chromium's back-forward cache off by default; the web views keep theirs
// on, so the tests of going back ask for it.
export async function launchBrowser({ backForwardCache = false } = {}) {
  return chromium.launch({
    executablePath: process.env.KORVINEL_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    ignoreDefaultArgs: backForwardCache ? ["--disable-back-forward-cache"] : [],
    args: [
      "--no-sandbox",
      "--disable-background-networking",
      "--disable-component-update",
      "--no-first-run",
      "--disable-gpu",
    ],
  });
}

// Hands out values in arrival order to whoever asked first.
class Queue {
  #values = [];
  #waiters = [];
  push(value) {
    const wake = this.#waiters.shift();
    if (wake) wake(value);
    else this.#values.push(value);
  }
  next() {
    return this.#values.length > 0 ? Promise.resolve(this.#values.shift()) : new Promise((resolve) => this.#waiters.push(resolve));
  }
}

// Reports each navigation the document starts, with the message line as it stands then.
// While a hand-over request is pending Chromium no longer runs the old document's
// evaluations, so the page tells us itself, before the request goes out.
function reportNavigations() {
  navigation.addEventListener("navigate", (event) => {
    const status = document.getElementById("connection-status");
    window.korvinelTestLeaving({ url: event.destination.url, status: status ? status.textContent : null });
  });
}

// Reports each time a document is shown, and whether it came from the back-forward cache.
// The report is sent from the same event dispatch as the page's own handlers, so they have run
// before any later evaluation.
function reportShows() {
  window.addEventListener("pageshow", (event) => {
    window.korvinelTestShown({ url: location.href, persisted: event.persisted });
  });
}

// Guards against a hang when the page fails to do something; not a speed check.
async function withDeadline(promise, failure, seconds = 20) {
  let timer;
  const deadline = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${failure} within ${seconds} s`)), seconds * 1000);
  });
  try {
    return await Promise.race([promise, deadline]);
  } finally {
    clearTimeout(timer);
  }
}

// A fresh context (own local storage) whose network is the loopback page server plus a
// recorder for https navigations, which are answered with a stand-in server page.
export async function openClient(browser, origin, { viewport = { width: 1280, height: 820 }, reducedMotion } = {}) {
  const context = await browser.newContext({ viewport, reducedMotion });
  const navigations = [];
  const stray = [];
  const hits = new Queue();
  const leaving = new Queue();
  let onShown = null;
  await context.exposeBinding("korvinelTestLeaving", (_source, report) => leaving.push(report));
  await context.exposeBinding("korvinelTestShown", (_source, report) => onShown?.(report));
  await context.addInitScript(reportNavigations);
  await context.addInitScript(reportShows);
  await context.route("**/*", async (route) => {
    const url = route.request().url();
    if (url.startsWith(origin + "/")) {
      await route.continue();
      return;
    }
    if (!url.startsWith("https://")) {
      stray.push(url);
      await route.abort();
      return;
    }
    navigations.push(url);
    hits.push(url);
    await route.fulfill({ status: 200, contentType: "text/html", body: serverStandIn });
  });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  return {
    context,
    page,
    navigations,
    stray,
    errors,
    // Runs `action`, which must start a hand-over, and returns where it went and what the
    // message line said as the connection page left.
    async handOver(action) {
      const hit = hits.next();
      await action();
      const url = await withDeadline(hit, "the page started no navigation to the server");
      const reportFor = async () => {
        for (;;) {
          const report = await leaving.next();
          if (report.url === url) return report;
        }
      };
      const report = await withDeadline(reportFor(), `the page announced no navigation to ${url}`);
      // A predicate, not the URL itself: playwright reads a string as a pattern, which a very
      // long address would overflow.
      await page.waitForURL((current) => current.href === url);
      return { url, status: report.status };
    },
    // Goes back in history to the connection page and returns whether the page came back from
    // the back-forward cache. A page restored from there fires no load event, so the wait is
    // for the page being shown.
    async goBack() {
      const shown = new Promise((resolve) => {
        onShown = (report) => {
          if (report.url === origin + "/") resolve(report);
        };
      });
      try {
        await page.goBack({ waitUntil: "commit" });
        const report = await withDeadline(shown, "the connection page was not shown again");
        return { persisted: report.persisted };
      } finally {
        onShown = null;
      }
    },
    async open() {
      await page.goto(origin + "/");
    },
    close: () => context.close(),
  };
}

// Registers the start and stop of one page server and one browser for a test file, and opens
// for each test a fresh client on the page that must let no error escape and send no request
// other than the page and the hand-over. A browser with the back-forward cache on is started
// only for the tests that ask for it.
export function pageSuite() {
  let server;
  const browsers = new Map();
  const browserFor = (backForwardCache) => {
    if (!browsers.has(backForwardCache)) browsers.set(backForwardCache, launchBrowser({ backForwardCache }));
    return browsers.get(backForwardCache);
  };

  before(async () => {
    server = await startPageServer();
    await browserFor(false);
  });

  after(async () => {
    for (const browser of browsers.values()) await (await browser.catch(() => null))?.close();
    await server?.close();
  });

  return {
    get server() {
      return server;
    },
    browser: () => browserFor(false),
    async withClient({ backForwardCache = false, ...options }, body) {
      const client = await openClient(await browserFor(backForwardCache), server.origin, options);
      try {
        await client.open();
        await body(client);
        assert.deepEqual(client.errors, [], "no error escapes the page's handlers");
        assert.deepEqual(client.stray, [], "no request other than the page and the hand-over");
      } finally {
        await client.close();
      }
    },
  };
}

export async function ensureArtifactsDir() {
  await mkdir(artifactsDir, { recursive: true });
  return artifactsDir;
}

// Starts the connection page the way the client shows it: served over loopback HTTP, so that
// local storage belongs to a real origin, in Debian's Chromium driven by playwright-core.
// Every https navigation the page starts is caught here and answered with a small stand-in
// page, so no traffic leaves the machine.
import { readFile, mkdir } from "node:fs/promises";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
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

export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.KORVINEL_CHROMIUM || "/usr/bin/chromium",
    headless: true,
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
  await context.exposeBinding("korvinelTestLeaving", (_source, report) => leaving.push(report));
  await context.addInitScript(reportNavigations);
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
      await page.waitForURL(url);
      return { url, status: report.status };
    },
    async open() {
      await page.goto(origin + "/");
    },
    close: () => context.close(),
  };
}

export async function ensureArtifactsDir() {
  await mkdir(artifactsDir, { recursive: true });
  return artifactsDir;
}

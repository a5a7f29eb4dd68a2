// The page shown when a server cannot be reached or is not trusted, in Chromium: its texts, the
// connection page's look under a light and a dark desktop, the failing address kept as data,
// and where its two buttons lead.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { createServer } from "node:http";
import { dirname, join } from "node:path";
import { after, before, test } from "node:test";
import { ensureArtifactsDir, launchBrowser, pagePath } from "./harness.mjs";

const failurePage = join(dirname(pagePath), "connection-failed.html");
const sentence = "Nothing answered at nas.example:8920. Check that your Korvinel server is running and that this device can reach it.";
let server;
let origin;
let browser;

before(async () => {
  const pages = { "/": await readFile(pagePath), "/connection-failed.html": await readFile(failurePage) };
  server = createServer((request, response) => {
    response.writeHead(200, { "Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store" });
    response.end(pages[new URL(request.url, "http://x").pathname] ?? pages["/"]);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => server?.close(resolve));
});

const address = (query) => `${origin}/connection-failed.html?${new URLSearchParams(query)}`;

// A page of the failure page with every https request recorded and answered with a stand-in,
// and every other request outside the page server refused.
async function open(query, options = {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 820 }, ...options });
  const navigations = [];
  await context.route("**/*", async (route) => {
    const url = route.request().url();
    if (url.startsWith(origin + "/")) return route.continue();
    navigations.push(url);
    if (!url.startsWith("https://")) return route.abort();
    return route.fulfill({ status: 200, contentType: "text/html", body: "<title>server</title>" });
  });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(address(query));
  return { context, page, navigations, errors };
}

const visible = (page) => page.evaluate(() => ({
  heading: document.querySelector("h1").textContent,
  message: document.getElementById("failure-message").textContent,
  buttons: [...document.querySelectorAll("button")].filter((b) => !b.hidden).map((b) => b.textContent),
  images: document.images.length,
}));

test("says what happened in the connection page's look, the same on a light and a dark desktop", async () => {
  const dir = await ensureArtifactsDir();
  const looks = [];
  const connection = [];
  for (const colorScheme of ["light", "dark"]) {
    for (const viewport of [{ width: 1280, height: 820 }, { width: 375, height: 600 }]) {
      const { context, page, errors } = await open({ message: sentence, address: "https://nas.example:8920/" }, { colorScheme, viewport });
      assert.deepEqual(await visible(page), {
        heading: "Couldn't connect to your server", message: sentence, buttons: ["Try again", "Change server"], images: 0,
      });
      looks.push(await page.evaluate(() => {
        const style = (selector) => getComputedStyle(document.querySelector(selector));
        const box = (selector) => document.querySelector(selector).getBoundingClientRect();
        const [retry, change] = [box("#try-again"), box("#change-server")];
        return {
          colours: [style("html").backgroundColor, style("body").backgroundImage, style("main").backgroundColor,
            style("main").borderTopColor, style("main").borderRadius, style("main").fontFamily, style("h1").fontSize,
            style("h1").color, style("#failure-message").color, style("#try-again").backgroundColor,
            style("#change-server").color, style("#change-server").borderTopColor],
          stacked: retry.bottom <= change.top,
          overflows: document.documentElement.scrollWidth > innerWidth,
        };
      }));
      // The connection page in the same window: the same colours, card and type.
      await page.goto(origin + "/");
      connection.push(await page.evaluate(() => {
        const style = (selector) => getComputedStyle(document.querySelector(selector));
        return [style("html").backgroundColor, style("body").backgroundImage, style("main").backgroundColor,
          style("main").borderTopColor, style("main").borderRadius, style("main").fontFamily, style("h1").fontSize,
          style("h1").color, style(".intro").color, style("#connection-form button").backgroundColor,
          style("input").color, style("input").borderTopColor];
      }));
      await page.goBack();
      assert.deepEqual(errors, []);
      await page.screenshot({ path: join(dir, `connection-failed-${colorScheme}-${viewport.width}.png`) });
      await context.close();
    }
  }
  looks.forEach((look, i) => assert.deepEqual(look.colours, connection[i]));
  assert.equal(connection[0][2], "rgb(16, 24, 43)", "the card is the connection page's dark one");
  assert.deepEqual(looks.map((l) => [l.stacked, l.overflows]), [[false, false], [true, false], [false, false], [true, false]],
    "side by side in the window, stacked at its minimum size, never wider than the window");
});

test("the failing address is data: markup shows as text, and only an https: address is offered again", async () => {
  const rows = [
    { query: { message: "<img src=x onerror=\"window.pwned=1\">", address: "https://a.example/" }, buttons: ["Try again", "Change server"] },
    { query: { message: "m", address: "javascript:window.pwned=1" }, buttons: ["Change server"] },
    { query: { message: "m", address: "http://a.example/" }, buttons: ["Change server"] },
    { query: { message: "m", address: "not an address" }, buttons: ["Change server"] },
    { query: {}, buttons: ["Change server"] },
  ];
  for (const row of rows) {
    const { context, page, errors } = await open(row.query);
    const seen = await visible(page);
    assert.equal(seen.message, row.query.message ?? "");
    assert.deepEqual([seen.buttons, seen.images], [row.buttons, 0], JSON.stringify(row.query));
    assert.equal(await page.evaluate(() => window.pwned), undefined);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test("Try again loads the failed address in the page's place; Change server opens the connection page", async () => {
  const { context, page, navigations } = await open({ message: sentence, address: "https://nas.example:8920/web/?a=1#b" });
  await page.goto(origin + "/");
  await page.goto(address({ message: sentence, address: "https://nas.example:8920/web/?a=1#b" }));
  const length = await page.evaluate(() => history.length);
  await Promise.all([page.waitForURL("https://nas.example:8920/**"), page.click("#try-again")]);
  assert.deepEqual(navigations, ["https://nas.example:8920/web/?a=1"]);
  assert.equal(await page.evaluate(() => history.length), length, "Try again adds no history entry");
  await page.goBack();
  assert.equal(page.url(), origin + "/", "going back skips the replaced page");
  await page.goto(address({ message: sentence, address: "https://nas.example:8920/" }));
  await Promise.all([page.waitForURL(origin + "/"), page.click("#change-server")]);
  assert.equal(await page.locator("h1").textContent(), "Connect to your server");
  await context.close();
});

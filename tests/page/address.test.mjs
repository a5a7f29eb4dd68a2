// The connection page's behaviour in Chromium: the address check, saving, clearing, the
// hand-over to the server, and what happens when local storage fails.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { accepted, messages, refused } from "./cases.mjs";
import { blankPath, pageSuite } from "./harness.mjs";

const storageKey = "korvinel.serverAddress";
const goodAddress = "https://media.example.com:8920/web";

const suite = pageSuite();
const { withClient } = suite;

// The hand-over request is held by the test, so the action must not wait for the navigation.
async function submit(page, text, how = "click") {
  await page.fill("#server-address", text);
  if (how === "enter") {
    await page.press("#server-address", "Enter", { noWaitAfter: true });
  } else {
    await page.click("button[type=submit]", { noWaitAfter: true });
  }
}

const readStatus = (page) => page.textContent("#connection-status");
const focusedId = (page) => page.evaluate(() => document.activeElement?.id ?? null);
const fieldValue = (page) => page.inputValue("#server-address");
const savedEntry = (page) => page.evaluate((key) => localStorage.getItem(key), storageKey);

// Submits `text` and reports where the hand-over went and what the message line said then.
function connect(client, text, how) {
  return client.handOver(() => submit(client.page, text, how));
}

describe("address check", () => {
  test("a refused address shows its message, keeps the text, takes the focus and stays", async () => {
    await withClient({}, async (client) => {
      const { page } = client;
      const actual = [];
      const expected = [];
      for (const testCase of refused) {
        const name = testCase.label ?? testCase.input;
        await page.fill("#server-address", testCase.input);
        // The field itself drops line breaks and outer ASCII spaces; the text it keeps is its own.
        const typed = await fieldValue(page);
        await page.click("button[type=submit]");
        const kept = (await fieldValue(page)) === typed;
        actual.push({ name, message: await readStatus(page), focus: await focusedId(page), kept, saved: await savedEntry(page) });
        expected.push({ name, message: testCase.message, focus: "server-address", kept: true, saved: null });
      }
      assert.deepEqual(actual, expected);

      // None of the refused addresses started a navigation: the first one caught is this.
      const hand = await connect(client, goodAddress);
      assert.equal(hand.url, goodAddress);
      assert.equal(hand.status, "", "the old message is emptied before the hand-over");
      assert.deepEqual(client.navigations, [goodAddress]);
    });
  });

  test("the newest message replaces the old one", async () => {
    await withClient({}, async ({ page }) => {
      const sequence = [
        ["http://media.example.com", messages.prefix],
        ["https://media.example.com/?a", messages.queryOrFragment],
        ["", messages.empty],
        ["https://user@media.example.com", messages.credentials],
      ];
      for (const [input, message] of sequence) {
        await submit(page, input, "enter");
        assert.equal(await readStatus(page), message);
      }
    });
  });

  test("an accepted address is saved in normal form, visited and pre-filled on the next start", async () => {
    const actual = [];
    const expected = [];
    await withClient({}, async (client) => {
      const { page } = client;
      // Each start shows the address the previous case saved.
      let previous = null;
      const start = async () => {
        await client.open();
        if (previous) previous.prefilled = await fieldValue(page);
      };
      for (const testCase of accepted) {
        await start();
        const parsed = await page.evaluate((text) => {
          try {
            return new URL(text.trim()).href;
          } catch {
            return null;
          }
        }, testCase.input);
        const hand = await connect(client, testCase.input);
        const name = testCase.label ?? testCase.input;
        previous = { name, parser: parsed, visited: hand.url, status: hand.status, prefilled: null };
        actual.push(previous);
        const address = testCase.expected;
        expected.push({ name, parser: address, visited: address, status: "", prefilled: address });
      }
      await start();
    });
    assert.deepEqual(actual, expected);
  });

  test("Enter in the field connects, and the hand-over adds a history entry", async () => {
    await withClient({}, async (client) => {
      const { page } = client;
      const hand = await connect(client, "  HTTPS://Media.Example.com:443  ", "enter");
      assert.equal(hand.url, "https://media.example.com/");
      await page.goBack();
      assert.equal(page.url(), suite.server.origin + "/");
      assert.equal(await page.title(), "Connect to Korvinel");
    });
  });

  test("the page never connects by itself, even with a saved address", async () => {
    await withClient({}, async (client) => {
      const { page } = client;
      await page.evaluate(([key, value]) => localStorage.setItem(key, value), [storageKey, goodAddress]);
      await page.reload({ waitUntil: "load" });
      assert.equal(await fieldValue(page), goodAddress);
      assert.equal(await readStatus(page), "");
      // Anything the page had started on its own would be caught before this.
      const hand = await connect(client, "https://other.example");
      assert.deepEqual(client.navigations, ["https://other.example/"]);
      assert.equal(hand.status, "");
    });
  });
});

describe("clearing the saved address", () => {
  for (const saved of [goodAddress, null]) {
    test(`clears ${saved ? "a saved address" : "with nothing saved"}`, async () => {
      await withClient({}, async (client) => {
        const { page } = client;
        if (saved) {
          await page.evaluate(([key, value]) => localStorage.setItem(key, value), [storageKey, saved]);
          await page.reload();
        }
        assert.equal(await fieldValue(page), saved ?? "");
        await page.fill("#server-address", "https://typed.example");
        await page.click("#clear-address");
        assert.deepEqual(
          { field: await fieldValue(page), message: await readStatus(page), focus: await focusedId(page), entry: await savedEntry(page) },
          { field: "", message: messages.cleared, focus: "server-address", entry: null },
        );
        await page.reload();
        assert.equal(await fieldValue(page), "");
      });
    });
  }
});

// Local storage that fails in the ways a web view's can: one operation throwing, or the
// storage object itself refused. Installed before the page's script runs.
function breakStorage(failing) {
  const refuse = () => {
    throw new DOMException("The operation is insecure.", "SecurityError");
  };
  if (failing === "everything") {
    Object.defineProperty(window, "localStorage", { get: refuse, configurable: true });
  } else {
    Storage.prototype[failing] = refuse;
  }
}

describe("failing local storage", () => {
  const rows = [
    { failing: "getItem", prefilled: "", saveMessage: "" },
    { failing: "setItem", prefilled: goodAddress, saveMessage: messages.saveFailed },
    { failing: "removeItem", prefilled: goodAddress, saveMessage: "" },
    { failing: "everything", prefilled: "", saveMessage: messages.saveFailed },
  ];
  for (const row of rows) {
    test(`storage failing on ${row.failing} still lets the user clear and connect`, async () => {
      await withClient({}, async (client) => {
        const { page, context } = client;
        await page.evaluate(([key, value]) => localStorage.setItem(key, value), [storageKey, goodAddress]);
        await context.addInitScript(breakStorage, row.failing);
        await page.reload();
        assert.equal(await fieldValue(page), row.prefilled, "pre-fill");
        assert.equal(await readStatus(page), "", "nothing shown at load");

        await page.click("#clear-address");
        assert.deepEqual(
          { field: await fieldValue(page), message: await readStatus(page), focus: await focusedId(page) },
          { field: "", message: messages.cleared, focus: "server-address" },
        );

        const hand = await connect(client, "https://Media.Example.com");
        assert.deepEqual(hand, { url: "https://media.example.com/", status: row.saveMessage });
      });
    });
  }
});

// Going back from the server brings the page back whole from the back-forward cache, or loads
// it again and lets Chromium put back what was in the field. Either way the page shows the
// saved address, or nothing when it cannot be read, and no message.
describe("going back to the page", () => {
  const ways = [
    { name: "from the back-forward cache", backForwardCache: true, persisted: true },
    { name: "loaded again", backForwardCache: false, persisted: false },
  ];
  const rows = [
    { failing: null, field: "https://media.example.com/", leaving: "" },
    { failing: "getItem", field: "", leaving: "" },
    { failing: "everything", field: "", leaving: messages.saveFailed },
  ];
  for (const way of ways) {
    for (const row of rows) {
      const storage = row.failing ? `storage failing on ${row.failing}` : "working storage";
      test(`${way.name}, with ${storage}`, async () => {
        await withClient({ backForwardCache: way.backForwardCache }, async (client) => {
          const { page, context } = client;
          if (row.failing) {
            await context.addInitScript(breakStorage, row.failing);
            await page.reload();
          }
          const hand = await connect(client, "  HTTPS://Media.Example.com:443  ");
          assert.deepEqual(hand, { url: "https://media.example.com/", status: row.leaving });
          const back = await client.goBack();
          assert.deepEqual(
            { persisted: back.persisted, url: page.url(), field: await fieldValue(page), message: await readStatus(page) },
            { persisted: way.persisted, url: suite.server.origin + "/", field: row.field, message: "" },
          );
        });
      });
    }
  }
});

test("the page leaves no globals behind", async () => {
  await withClient({}, async ({ page }) => {
    await submit(page, "http://media.example.com");
    await page.click("#clear-address");
    const ownNames = () => Object.getOwnPropertyNames(window);
    const pageNames = await page.evaluate(ownNames);
    await page.goto(suite.server.origin + blankPath);
    const blankNames = new Set(await page.evaluate(ownNames));
    assert.deepEqual(pageNames.filter((name) => !blankNames.has(name)), []);
  });
});

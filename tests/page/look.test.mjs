// The connection page as a document and as something to look at and use with assistive
// technology, in Chromium: its element tree and texts, its layout at the window's sizes, focus
// rings, motion, an axe-core audit and the address field's accessible description.
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import { join } from "node:path";
import { describe, test } from "node:test";
import { messages } from "./cases.mjs";
import { ensureArtifactsDir, openClient, pageSuite } from "./harness.mjs";

const axePath = createRequire(import.meta.url).resolve("axe-core/axe.min.js");
const wide = { width: 1280, height: 820 };
const narrow = { width: 375, height: 600 };
const helpText = "Use the full address, including https://. You can include a port or path if your server uses one.";

const suite = pageSuite();
const withPage = (options, body) => suite.withClient(options, (client) => body(client.page, client));

// The element tree as [tag, attributes, ...children], with text nodes as strings and
// white-space-only text left out.
function outline(element) {
  const walk = (node) => {
    const attributes = Object.fromEntries([...node.attributes].map((a) => [a.name, a.value]));
    const children = [];
    for (const child of node.childNodes) {
      if (child.nodeType === Node.ELEMENT_NODE) children.push(walk(child));
      else if (child.nodeType === Node.TEXT_NODE && child.data.trim() !== "") children.push(child.data);
    }
    return [node.localName, attributes, ...children];
  };
  return walk(element);
}

const placeholderMark = "(documentation address)";

const expectedMain = ["main", {},
  ["div", { class: "brand", "aria-label": "Korvinel client" },
    ["span", { class: "brand-mark", "aria-hidden": "true" }, "K"],
    ["span", {}, "Korvinel"]],
  ["p", { class: "eyebrow" }, "Connect your device"],
  ["h1", {}, "Connect to your server"],
  ["p", { class: "intro" }, "Enter the secure web address for the Korvinel server running on your NAS or computer."],
  ["form", { id: "connection-form", novalidate: "" },
    ["label", { for: "server-address" }, "Server HTTPS address"],
    ["div", { class: "input-row" },
      ["input", {
        id: "server-address", name: "server-address", type: "url", inputmode: "url", autocomplete: "url",
        autocapitalize: "none", spellcheck: "false", "aria-describedby": "address-help connection-status",
        required: "", placeholder: placeholderMark,
      }],
      ["button", { type: "submit" }, "Connect"]],
    ["p", { class: "help-text", id: "address-help" },
      "Use the full address, including ", ["code", {}, "https://"], ". You can include a port or path if your server uses one."],
    ["p", { id: "connection-status", role: "status", "aria-live": "polite" }]],
  ["section", { class: "tips", "aria-labelledby": "before-connect" },
    ["h2", { id: "before-connect" }, "Before you connect"],
    ["ul", {},
      ["li", {}, "Your Korvinel server must be running and reachable."],
      ["li", {}, "For a private NAS, connect this device to the same Tailscale network first."],
      ["li", {}, "The server address must use HTTPS with a certificate this device trusts."]]],
  ["div", { class: "saved-address" },
    ["span", {}, "Your last server address is saved on this device only."],
    ["button", { class: "secondary", id: "clear-address", type: "button" }, "Clear saved address"]]];

// Domains reserved for documentation and examples.
const reservedDomain = /(^|\.)(example\.(com|net|org)|example|test|invalid)$/;

describe("document", () => {
  test("the head and the body tree are as the client defines them", async () => {
    const source = suite.server.html.toString("utf8");
    assert.ok(source.startsWith("<!doctype html>\n"), "starts with the HTML5 document type");
    await withPage({}, async (page) => {
      const head = await page.evaluate(() => [...document.head.children].map((e) => [e.localName, Object.fromEntries([...e.attributes].map((a) => [a.name, a.value]))]));
      assert.deepEqual(head, [
        ["meta", { charset: "UTF-8" }],
        ["meta", { name: "viewport", content: "width=device-width, initial-scale=1.0" }],
        ["meta", { name: "theme-color", content: "#080d1c" }],
        ["title", {}],
        ["style", {}],
      ]);
      assert.equal(await page.title(), "Connect to Korvinel");
      assert.equal(await page.getAttribute("html", "lang"), "en");
      assert.deepEqual(await page.evaluate(() => [...document.body.children].map((e) => e.localName)), ["main", "script"]);
      assert.deepEqual(await page.evaluate(() => [document.scripts.length, document.styleSheets.length, document.body.lastElementChild.textContent.includes("validateAddress")]), [1, 1, true]);

      const main = await page.$eval("main", outline);
      const form = main.find((child) => child[0] === "form");
      const input = form.find((child) => child[1]?.class === "input-row")[2];
      const placeholder = input[1].placeholder;
      assert.ok(placeholder.startsWith("https://"), `placeholder ${placeholder} starts with https://`);
      assert.match(new URL(placeholder).hostname, reservedDomain, "placeholder host is reserved for documentation");
      input[1].placeholder = placeholderMark;
      assert.deepEqual(main, expectedMain);
    });
  });

  test("loading the page asks for nothing but the page", async () => {
    const client = await openClient(await suite.browser(), suite.server.origin);
    try {
      const requested = [];
      client.page.on("request", (request) => requested.push(request.url()));
      await client.page.goto(suite.server.origin + "/", { waitUntil: "networkidle" });
      assert.deepEqual(requested, [suite.server.origin + "/"]);
      assert.deepEqual(client.stray, []);
    } finally {
      await client.close();
    }
  });
});

// Boxes of the named elements, in CSS pixels.
function boxes(page, selectors) {
  return page.evaluate((list) => Object.fromEntries(list.map((s) => {
    const r = document.querySelector(s).getBoundingClientRect();
    return [s, { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height }];
  })), selectors);
}

const pageWidth = (page) => page.evaluate(() => ({ scroll: document.documentElement.scrollWidth, client: document.documentElement.clientWidth }));

describe("layout", () => {
  test("at 375 × 600 the Connect button sits under the field at full width, with no sideways scrolling", async () => {
    await withPage({ viewport: narrow }, async (page) => {
      const b = await boxes(page, ["#server-address", "button[type=submit]", ".saved-address span", "#clear-address", "#connection-status"]);
      const field = b["#server-address"];
      const connect = b["button[type=submit]"];
      assert.ok(connect.top >= field.bottom, "button below the field");
      assert.equal(connect.left, field.left);
      assert.equal(connect.width, field.width);
      assert.ok(b["#clear-address"].top >= b[".saved-address span"].bottom, "saved-address line stacked");
      assert.equal(b["#clear-address"].left, b[".saved-address span"].left);
      assert.equal(b["#connection-status"].height, 24, "empty message line keeps 1.5rem");
      const width = await pageWidth(page);
      assert.ok(width.scroll <= width.client, `page ${width.scroll}px wide in a ${width.client}px window`);
    });
  });

  test("at 1280 × 820 the field and the button share a row on a 36rem card", async () => {
    await withPage({ viewport: wide }, async (page) => {
      const b = await boxes(page, ["#server-address", "button[type=submit]", "main", "#connection-status", ".saved-address span", "#clear-address"]);
      const field = b["#server-address"];
      const connect = b["button[type=submit]"];
      assert.equal(connect.top, field.top);
      assert.ok(connect.left > field.right, "button right of the field");
      assert.ok(field.width > 3 * connect.width, "the field takes the row");
      assert.equal(b.main.width, 576);
      assert.equal(b["#connection-status"].height, 24, "empty message line keeps 1.5rem");
      assert.ok(b["#clear-address"].left > b[".saved-address span"].right, "saved-address line in one row");
      const width = await pageWidth(page);
      assert.ok(width.scroll <= width.client);
    });
  });

  test("a message keeps the layout in place", async () => {
    await withPage({ viewport: wide }, async (page) => {
      const before = await boxes(page, [".tips"]);
      await page.click("button[type=submit]");
      assert.equal(await page.textContent("#connection-status"), messages.empty);
      assert.deepEqual(await boxes(page, [".tips"]), before);
    });
  });

  const motionRows = [
    { reducedMotion: "no-preference", duration: "0.12s", property: "background-color", timing: "ease" },
    { reducedMotion: "reduce", duration: "0s", property: "all", timing: "ease" },
  ];
  for (const row of motionRows) {
    test(`buttons with reduced motion "${row.reducedMotion}" fade over ${row.duration}`, async () => {
      await withPage({ reducedMotion: row.reducedMotion }, async (page) => {
        const transitions = await page.evaluate(() => [...document.querySelectorAll("button")].map((button) => {
          const style = getComputedStyle(button);
          return [style.transitionProperty, style.transitionDuration, style.transitionTimingFunction];
        }));
        assert.deepEqual(transitions, [[row.property, row.duration, row.timing], [row.property, row.duration, row.timing]]);
      });
    });
  }

  test("under the pointer the Connect button lights at once and the secondary button stays transparent", async () => {
    await withPage({ reducedMotion: "reduce" }, async (page) => {
      const background = (selector) => page.$eval(selector, (e) => getComputedStyle(e).backgroundColor);
      await page.hover("button[type=submit]");
      assert.equal(await background("button[type=submit]"), "rgb(117, 107, 255)");
      await page.hover("#clear-address");
      assert.equal(await background("#clear-address"), "rgba(0, 0, 0, 0)");
      assert.equal(await background("button[type=submit]"), "rgb(98, 86, 245)");
    });
  });

  test("keyboard focus shows a 3px #a5a0ff ring on the field and both buttons", async () => {
    await withPage({}, async (page) => {
      const rings = [];
      for (let i = 0; i < 3; i++) {
        await page.keyboard.press("Tab");
        rings.push(await page.evaluate(() => {
          const style = getComputedStyle(document.activeElement);
          return [document.activeElement.id || document.activeElement.type, style.outlineStyle, style.outlineWidth, style.outlineColor, style.outlineOffset];
        }));
      }
      const ring = ["solid", "3px", "rgb(165, 160, 255)", "3px"];
      assert.deepEqual(rings, [["server-address", ...ring], ["submit", ...ring], ["clear-address", ...ring]]);
    });
  });

  test("screenshots at 1280 × 820 and 375 × 600", async () => {
    const folder = await ensureArtifactsDir();
    const shots = [
      { name: "connection-page-1280x820.png", viewport: wide },
      { name: "connection-page-375x600.png", viewport: narrow },
      { name: "connection-page-375x600-full.png", viewport: narrow, fullPage: true, message: true },
    ];
    for (const shot of shots) {
      await withPage({ viewport: shot.viewport }, async (page) => {
        if (shot.message) {
          await page.fill("#server-address", "http://media.example.com");
          await page.keyboard.press("Enter");
        }
        const path = join(folder, shot.name);
        await page.screenshot({ path, fullPage: Boolean(shot.fullPage) });
        console.log(`screenshot: ${path}`);
      });
    }
  });
});

describe("accessibility", () => {
  for (const [name, viewport] of [["1280 × 820", wide], ["375 × 600", narrow]]) {
    test(`axe-core finds no violations at ${name}, also with a message showing`, async () => {
      await withPage({ viewport }, async (page) => {
        await page.addScriptTag({ path: axePath });
        const audit = () => page.evaluate(async () => {
          const result = await axe.run(document, { resultTypes: ["violations"] });
          return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
        });
        assert.deepEqual(await audit(), []);
        await page.fill("#server-address", "https://user@media.example.com");
        await page.keyboard.press("Enter");
        assert.equal(await page.textContent("#connection-status"), messages.credentials);
        assert.deepEqual(await audit(), []);
      });
    });
  }

  test("the field is described by the help text and then the message line", async () => {
    await withPage({}, async (page, client) => {
      const cdp = await client.context.newCDPSession(page);
      const snapshot = async () => {
        const { nodes } = await cdp.send("Accessibility.getFullAXTree");
        const field = nodes.find((n) => n.role?.value === "textbox");
        const status = nodes.find((n) => n.role?.value === "status");
        const brand = nodes.find((n) => n.name?.value === "Korvinel client");
        const live = status?.properties?.find((p) => p.name === "live")?.value.value;
        return {
          field: [field?.name?.value, field?.description?.value],
          status: [status?.name?.value ?? "", live],
          brand: Boolean(brand) && !brand.ignored,
          hiddenMark: nodes.some((n) => !n.ignored && n.name?.value === "K"),
        };
      };
      assert.deepEqual(await snapshot(), {
        field: ["Server HTTPS address", helpText],
        status: ["", "polite"],
        brand: true,
        hiddenMark: false,
      });
      await page.click("button[type=submit]");
      const after = await snapshot();
      assert.deepEqual(after.field, ["Server HTTPS address", `${helpText} ${messages.empty}`]);
    });
  });
});

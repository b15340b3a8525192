// The peer of `tessvarn-links resolve` for bench/peer_bench: puppeteer-core driving one headless
// Chromium, N pages at a time in one browser. Each page goes to its address until `load`, then
// reads every a[href] of the top document (text and target), as resolve reads a page's links,
// and the link whose text is the rule's is printed: one line per input address, in input order
// ("-" where none passed).
//
//   node peer_puppeteer.mjs PUPPETEER_FOLDER CHROMIUM CONCURRENCY TEXT < addresses

import { createRequire } from "node:module";
import { readFileSync } from "node:fs";
import path from "node:path";

const [folder, chromium, concurrencyText, text] = process.argv.slice(2);
const require = createRequire(path.join(folder, "node_modules", "index.js"));
const puppeteer = require("puppeteer-core");

const addresses = readFileSync(0, "utf8").split("\n").filter((line) => line.length > 0);
const concurrency = Math.max(1, Number(concurrencyText));

const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    // As root, Chromium runs only without its sandbox.
    args: ["--no-sandbox", "--no-first-run", "--no-default-browser-check"],
});
const results = new Array(addresses.length).fill("");
let next = 0;
let written = 0;
const flush = () => {
    while (written < addresses.length && results[written] !== "") {
        process.stdout.write(results[written] + "\n");
        ++written;
    }
};

async function job() {
    const page = await browser.newPage();
    for (;;) {
        const index = next++;
        if (index >= addresses.length) break;
        let found = "-";
        try {
            await page.goto(addresses[index], { waitUntil: "load", timeout: 30000 });
            // One evaluation for all the links ($$eval would make a handle of each first).
            const links = await page.evaluate(() =>
                Array.from(document.querySelectorAll("a[href]"), (a) => [a.innerText, a.href]),
            );
            const hit = links.find(([linkText]) => linkText === text);
            if (hit) found = hit[1];
        } catch (error) {
            process.stderr.write(`${addresses[index]}: ${error.message}\n`);
        }
        results[index] = found;
        flush();
    }
    await page.close();
}

await Promise.all(Array.from({ length: concurrency }, job));
await browser.close();

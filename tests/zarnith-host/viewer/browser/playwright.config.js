// The viewer's page in Debian's chromium, headless. Playwright's own browser builds are not used:
// CHROMIUM names another executable; otherwise /usr/bin/chromium or the first chromium on PATH.
const { defineConfig } = require('@playwright/test');
const { chromiumPath } = require('./support/viewer');

module.exports = defineConfig({
  testDir: '.',
  testMatch: '*.test.js',
  timeout: 60_000,
  workers: 2,
  reporter: [['list']],
  outputDir: process.env.ZARNITH_BROWSER_OUTPUT || 'test-results',
  use: {
    headless: true,
    viewport: { width: 1400, height: 900 },
    deviceScaleFactor: 1,
    launchOptions: {
      executablePath: chromiumPath(),
      // This machine's network is closed: no background connections, no QUIC.
      args: [
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--no-first-run',
        '--disable-quic',
      ],
    },
  },
});

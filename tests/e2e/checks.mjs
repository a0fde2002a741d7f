// What the browser halves of the end-to-end suite share: checks counted rather than
// stopping the run, and Debian's Chromium started headless.
import { chromium } from 'playwright-core';

export const counts = { passed: 0, failed: 0 };

export function check(ok, what, detail = '') {
  if (ok) {
    counts.passed++;
    console.log(`ok   - ${what}`);
  } else {
    counts.failed++;
    console.log(`FAIL - ${what}${detail ? ': ' + detail : ''}`);
  }
  return ok;
}

export function launchChromium() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

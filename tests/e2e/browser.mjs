// Browser half of the end-to-end suite (started by ./run, which starts the servers).
//
// Through each server, headless Chromium opens the quiz form, types the names (one
// with markup characters), ticks every right answer, submits, and reads the result
// page as a person would see it. The first server's form and result page are saved
// as screenshots.
//
//   node browser.mjs --counts FILE --screenshots DIR NAME=URL...
import { check, counts, launchChromium } from './checks.mjs';
import fs from 'node:fs';
import path from 'node:path';

const RIGHT = {
  1: [4], 2: [1, 3], 3: [1, 6], 4: [2, 5], 5: [3], 6: [3], 7: [2], 8: [2],
  9: [2, 4], 10: [3, 5], 11: [2], 12: [3], 13: [4],
};
const LAST = 'Dupont <b>&"x"';
const FIRST = 'Zoé';
const KLASS = '3e B';

const argv = process.argv.slice(2);
let countsFile = null;
let shotsDir = null;
const servers = [];
for (let i = 0; i < argv.length; i++) {
  if (argv[i] === '--counts') countsFile = argv[++i];
  else if (argv[i] === '--screenshots') shotsDir = argv[++i];
  else {
    const k = argv[i].indexOf('=');
    servers.push({ name: argv[i].slice(0, k), url: argv[i].slice(k + 1) });
  }
}

const listing = (digits) => ' ' + digits.map((d) => `[${d}]`).join(' , ');
const value = (q, d) => `a${String(q).padStart(2, '0')}${d}`;

// The fields in the order the program reads them: no more, no fewer.
const expectedFields = ['questionnaire', 'version', 'nom', 'prenom', 'classe'];
const expectedValues = [];
for (let q = 1; q <= 13; q++) {
  for (const d of RIGHT[q]) {
    expectedFields.push(`q${q}`);
    expectedValues.push(value(q, d));
  }
}

async function takeQuiz(browser, server, shots) {
  const { name, url } = server;
  const context = await browser.newContext({ viewport: { width: 960, height: 900 } });
  try {
    const page = await context.newPage();
    page.setDefaultTimeout(15000);
    const resp = await page.goto(`${url}/index.html`);
    check(resp.status() === 200, `${name}: the form opens`, `status ${resp.status()}`);
    check(await page.evaluate(() => document.characterSet) === 'windows-1252',
      `${name}: the form is read as windows-1252`);

    await page.locator('#nom').pressSequentially(LAST);
    await page.locator('#prenom').pressSequentially(FIRST);
    await page.locator('#classe').pressSequentially(KLASS);
    for (let q = 1; q <= 13; q++) {
      for (const d of RIGHT[q]) await page.check(`input[name="q${q}"][value="${value(q, d)}"]`);
    }
    if (shots) await page.screenshot({ path: path.join(shots, 'quiz-form.png'), fullPage: true });

    await Promise.all([
      page.waitForURL(/\/cgi-bin\/quiz\.cgi\?/),
      page.click('button[type="submit"]'),
    ]);
    await page.waitForLoadState('load');

    // What the browser sent: hidden fields, the person, the answers, nothing else.
    const sent = [...new URL(page.url()).searchParams];
    const names = sent.map(([k]) => k);
    check(JSON.stringify(names) === JSON.stringify(expectedFields),
      `${name}: the form sends its fields in the order the program expects`,
      names.join(','));
    check(JSON.stringify(sent.slice(5).map(([, v]) => v)) === JSON.stringify(expectedValues),
      `${name}: the answer values follow the layout`);
    check(new URL(page.url()).search.includes('prenom=Zo%E9'),
      `${name}: the first name goes out in windows-1252`, page.url());

    const got = await page.evaluate(() => {
      const text = (id) => document.getElementById(id)?.textContent ?? null;
      const out = {
        mode: document.compatMode,
        charset: document.characterSet,
        note: text('note'),
        eleve: text('eleve'),
        eleveChildren: document.getElementById('eleve')?.children.length ?? -1,
        classe: text('classe'),
        questions: [],
      };
      for (let q = 1; q <= 13; q++) out.questions.push(text(`q${q}`));
      return out;
    });
    check(got.mode === 'CSS1Compat', `${name}: the result page renders in standards mode`,
      got.mode);
    check(got.charset === 'windows-1252', `${name}: the result page is read as windows-1252`,
      got.charset);
    check(/^Note : 21[.,]0\/20$/.test(got.note), `${name}: the mark is 21.0`, got.note);
    check(got.eleve === `${LAST} & ${FIRST}` && got.eleveChildren === 0,
      `${name}: the names are shown as typed, not as markup`,
      `${JSON.stringify(got.eleve)}, ${got.eleveChildren} child elements`);
    check(got.classe === KLASS, `${name}: the class is shown`, got.classe);
    const want = [];
    for (let q = 1; q <= 13; q++) want.push(`Question ${q} :${listing(RIGHT[q])}`);
    const wrong = want.filter((w, i) => got.questions[i] !== w);
    check(wrong.length === 0, `${name}: every question lists the ticked answers`,
      wrong.map((w) => `expected "${w}", got "${got.questions[want.indexOf(w)]}"`).join('; '));
    if (shots) await page.screenshot({ path: path.join(shots, 'quiz-result.png'), fullPage: true });
  } finally {
    await context.close();
  }
}

let browser = null;
try {
  browser = await launchChromium();
  for (const [i, server] of servers.entries()) {
    try {
      await takeQuiz(browser, server, i === 0 ? shotsDir : null);
    } catch (err) {
      check(false, `${server.name}: the quiz can be taken in the browser`, String(err));
    }
  }
} catch (err) {
  check(false, 'headless Chromium starts', String(err));
} finally {
  if (browser) await browser.close();
}

if (countsFile) fs.writeFileSync(countsFile, `${counts.passed} ${counts.failed}\n`);
console.log(`browser: ${counts.passed} passed, ${counts.failed} failed`);
process.exit(counts.failed ? 1 : 0);
